#include "rules/rule.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "rules/testing_test.h"

namespace lumbra::rules {
namespace {

using ruletest::C;
using ruletest::G;
using ruletest::Raw;

TEST(PropertyTableTest, RowsOrderAndLookup) {
  std::vector<std::string_view> names;
  for (const Property& p : Properties()) names.push_back(p.Name);
  EXPECT_EQ(names, (std::vector<std::string_view>{
                       "name", "tag", "folder", "kind", "ext", "color", "shape",
                       "width", "height", "size", "duration", "added",
                       "modified", "rating", "source", "note", "text", "speech"}));

  const Property* text = FindProperty("text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Kind, ValueKind::kText);
  EXPECT_EQ(std::vector<std::string_view>(text->Ops.begin(), text->Ops.end()),
            (std::vector<std::string_view>{"contains", "not_contains", "empty",
                                           "not_empty"}));
  const Property* added = FindProperty("added");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Kind, ValueKind::kDate);
  EXPECT_EQ(added->Ops.front(), "within");
  // Lookups are exact and case-sensitive.
  EXPECT_EQ(FindProperty("Name"), nullptr);
  EXPECT_EQ(FindProperty(""), nullptr);

  EXPECT_EQ(OperandsNeeded("empty"), 0);
  EXPECT_EQ(OperandsNeeded("not_empty"), 0);
  EXPECT_EQ(OperandsNeeded("between"), 2);
  EXPECT_EQ(OperandsNeeded("similar"), 1);
  EXPECT_EQ(OperandsNeeded("gt"), 1);
}

TEST(RuleCheckTest, MessagesAndPasses) {
  Rule negated = C("tag", "any", {"a"});
  negated.Not = true;
  Rule negated_group = G("all", {C("tag", "any", {"a"})});
  negated_group.Not = true;
  struct Case {
    const char* name;
    Rule rule;
    const char* want;  // "" when the rule is valid
  } const kCases[] = {
      {"empty all group", G("all"), ""},
      {"empty any group", G("any"), ""},
      {"upper-case match", G("AND"), R"(rules: invalid rule: match "AND")"},
      {"match All", G("All"), R"(rules: invalid rule: match "All")"},
      {"match quoted with escapes", G("a\"b"), R"(rules: invalid rule: match "a\"b")"},
      {"operator not of the property", C("tag", "is", {"x"}),
       R"(rules: invalid rule: tag "is")"},
      {"unknown property", C("stars", "gt", {"3"}),
       R"(rules: invalid rule: property "stars")"},
      {"property by case", C("Name", "is", {"x"}),
       R"(rules: invalid rule: property "Name")"},
      {"condition without property", C("", ""), R"(rules: invalid rule: property "")"},
      {"between with one operand", C("size", "between", {"1"}),
       "rules: invalid rule: size between needs 2 values"},
      {"one operand missing", C("name", "contains"),
       "rules: invalid rule: name contains needs 1 values"},
      {"similar without colour", C("color", "similar"),
       "rules: invalid rule: color similar needs 1 values"},
      {"empty needs none", C("note", "empty"), ""},
      {"more operands than needed", C("rating", "gt", {"3", "4"}), ""},
      {"between with two", C("added", "between", {"2024-05-01", "2024-01-01"}), ""},
      {"similar with tolerance", C("color", "similar", {"#e04040", "20"}), ""},
      {"raw condition without property", Raw(R"({"property":"palette"})"), ""},
      {"not on a condition", negated, ""},
      {"not on a group", negated_group, ""},
      {"first failing child wins",
       G("any", {C("tag", "any", {"a"}), G("all", {C("kind", "gt", {"1"})}),
                 C("stars", "is", {"1"})}),
       R"(rules: invalid rule: kind "gt")"},
      {"raw child passes", G("all", {Raw("[1]"), C("speech", "is", {"yes"})}), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Rule before = c.rule;
    auto got = c.rule.Check();
    EXPECT_EQ(c.rule, before);
    if (std::string(c.want).empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().Message();
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.want);
    EXPECT_TRUE(core::Is(got.error(), ErrInvalidRule));
  }
}

TEST(RuleShapeTest, EmptyAndRawCount) {
  struct Case {
    const char* name;
    Rule rule;
    bool empty;
    int raw_count;
  } const kCases[] = {
      {"group without children", G("all"), true, 0},
      {"condition", C("tag", "any", {"a"}), false, 0},
      {"invalid condition still counts", C("stars", "huge"), false, 0},
      {"condition without property", C("", "is", {"x"}), true, 0},
      {"raw condition", Raw(R"({"property":"palette"})"), true, 1},
      {"raw condition with a property", Rule{.Prop = "tag", .Op = "any", .Raw = "{}"},
       true, 1},
      {"group of raw conditions", G("any", {Raw("1"), Raw("2")}), true, 2},
      {"nested empty groups", G("all", {G("any"), G("all", {Raw("3")})}), true, 1},
      {"one live condition deep down",
       G("all", {Raw("1"), G("any", {Raw("2"), C("ext", "is", {"png"})})}), false, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rule.Empty(), c.empty);
    EXPECT_EQ(c.rule.RawCount(), c.raw_count);
  }
}

TEST(RuleEncodeTest, StoredForm) {
  Rule with_not = G("any", {C("tag", "any", {"poster"})});
  with_not.Not = true;
  struct Case {
    const char* name;
    Rule rule;
    const char* want;
  } const kCases[] = {
      {"group with one condition", G("all", {C("tag", "any", {"poster"})}),
       R"({"rule":{"match":"all","rules":[{"prop":"tag","op":"any","value":["poster"]}]}})"},
      {"empty group", G("all"), R"({"rule":{"match":"all"}})"},
      {"negated group", with_not,
       R"({"rule":{"match":"any","not":true,"rules":[{"prop":"tag","op":"any","value":["poster"]}]}})"},
      {"operator without operands", C("note", "empty"), R"({"rule":{"prop":"note","op":"empty"}})"},
      {"empty operand kept", C("name", "is", {""}),
       R"({"rule":{"prop":"name","op":"is","value":[""]}})"},
      {"raw written as JSON", G("all", {Raw(R"({"property":"palette","value":[1,"x"]})")}),
       R"({"rule":{"match":"all","rules":[{"raw":{"property":"palette","value":[1,"x"]}}]}})"},
      {"raw number", Raw("0"), R"({"rule":{"raw":0}})"},
      {"raw that is no JSON kept as text", Raw("not json"),
       R"({"rule":{"raw":"not json"}})"},
      {"html characters escaped", C("name", "contains", {"<a&b>"}),
       R"({"rule":{"prop":"name","op":"contains","value":["\u003ca\u0026b\u003e"]}})"},
      {"nothing set", Rule{}, R"({"rule":{}})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.rule), c.want);
  }
}

TEST(RuleDecodeTest, StoredForm) {
  struct Case {
    const char* name;
    std::string data;
    Rule want;
    bool fails;
  } const kCases[] = {
      {"empty bytes", "", G("all"), false},
      {"white space only", " \n\t\r ", G("all"), false},
      {"lone brace", "{", G("all"), true},
      {"empty object", "{}", G("all"), false},
      {"null document", "null", G("all"), false},
      {"list document", "[]", G("all"), true},
      {"single condition wrapped",
       R"({"rule":{"prop":"ext","op":"is","value":["png"]}})",
       G("all", {C("ext", "is", {"png"})}), false},
      {"empty any group kept", R"({"rule":{"match":"any","rules":[]}})", G("any"), false},
      {"group returned unvalidated", R"({"rule":{"match":"AND","rules":[{"prop":"stars"}]}})",
       G("AND", {C("stars", "")}), false},
      {"rule wins over eagle",
       R"({"rule":{"prop":"tag","op":"any","value":["a"]},"eagle":{"conditions":[{"match":"OR"}]}})",
       G("all", {C("tag", "any", {"a"})}), false},
      {"null rule falls to eagle",
       R"({"rule":null,"eagle":{"conditions":[{"match":"OR","rules":[]}]}})", G("any"),
       false},
      {"null eagle", R"({"eagle":null})", G("all"), false},
      {"eagle that cannot be read", R"({"eagle":[1]})", G("all"), true},
      {"eagle without groups", R"({"eagle":{"description":"d"}})", G("all"), false},
      {"unreadable rule beside a good eagle",
       R"({"rule":{"match":1},"eagle":{"conditions":[{"match":"OR"}]}})", G("all"), true},
      {"keys in any letter case", R"({"Rule":{"Match":"any","NOT":true}})",
       Rule{.Match = "any", .Not = true}, false},
      {"unknown keys ignored", R"({"x":1,"rule":{"match":"all","y":[1]}})", G("all"), false},
      {"raw kept compact", R"({"rule":{"match":"all","rules":[{"raw": { "a" : [1, 2.5, "<"] }}]}})",
       G("all", {Raw(R"({"a":[1,2.5,"<"]})")}), false},
      {"raw null is no raw", R"({"rule":{"raw":null,"prop":"tag"}})",
       G("all", {C("tag", "")}), false},
      {"operand not a text", R"({"rule":{"prop":"size","op":"gt","value":[1000]}})",
       G("all"), true},
      {"value not a list", R"({"rule":{"prop":"size","op":"gt","value":"1000"}})",
       G("all"), true},
      {"match not a text", R"({"rule":{"match":1}})", G("all"), true},
      {"not not a boolean", R"({"rule":{"match":"all","not":"yes"}})", G("all"), true},
      {"child not an object", R"({"rule":{"match":"all","rules":["x"]}})", G("all"), true},
      {"trailing garbage", R"({"rule":{"match":"any"}} x)", G("all"), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Decoded got = Decode(c.data, nullptr);
    EXPECT_EQ(got.Rule, c.want) << Encode(got.Rule);
    EXPECT_EQ(got.Err.has_value(), c.fails) << (got.Err ? got.Err->Message() : "");
  }
}

TEST(RuleDecodeTest, RoundTripsEncode) {
  Rule negated = G("any", {C("size", "between", {"1000", "5000"})});
  negated.Not = true;
  const Rule kRules[] = {
      G("all"),
      G("all", {C("tag", "any", {"poster", "print"}), negated,
                Raw(R"({"property":"palette","method":"is","value":"x"})"),
                C("name", "contains", {"\"quoted\" <tag> & \u2028"})}),
      G("any", {G("all", {G("any", {C("note", "not_empty")})})}),
  };
  for (const Rule& r : kRules) {
    SCOPED_TRACE(Encode(r));
    Decoded got = Decode(Encode(r), nullptr);
    EXPECT_FALSE(got.Err.has_value());
    EXPECT_EQ(got.Rule, r);
  }
}

TEST(RuleDecodeTest, EagleMemberUsesResolver) {
  std::vector<std::string> asked;
  FolderResolver resolve = [&](std::string_view kind, std::string_view id) {
    asked.push_back(std::string(kind) + ":" + std::string(id));
    return id == "F1" ? std::string("Posters") : std::string();
  };
  Decoded got = Decode(
      R"({"eagle":{"conditions":[{"match":"AND","rules":[{"property":"folders","method":"union","value":["F1"]}]}],"description":"x"}})",
      resolve);
  EXPECT_FALSE(got.Err.has_value());
  EXPECT_EQ(got.Rule, G("all", {C("folder", "any", {"Posters"})}));
  EXPECT_EQ(asked, std::vector<std::string>{"folder:F1"});
}

TEST(RuleDecodeTest, RefusesDeepNesting) {
  // A stored rule nested far beyond any real one must not exhaust the stack.
  std::string deep = R"({"rule":)";
  const int kLevels = 10000;
  for (int i = 0; i < kLevels; ++i) deep += R"({"match":"all","rules":[)";
  for (int i = 0; i < kLevels; ++i) deep += "]}";
  deep += "}";
  Decoded got = Decode(deep, nullptr);
  ASSERT_TRUE(got.Err.has_value());
  EXPECT_EQ(got.Rule, G("all"));

  // Nesting of an ordinary depth is read.
  std::string fine = R"({"rule":)";
  for (int i = 0; i < 50; ++i) fine += R"({"match":"any","rules":[)";
  for (int i = 0; i < 50; ++i) fine += "]}";
  fine += "}";
  got = Decode(fine, nullptr);
  EXPECT_FALSE(got.Err.has_value()) << got.Err->Message();
  EXPECT_EQ(got.Rule.Match, "any");
}

}  // namespace
}  // namespace lumbra::rules
