#include "rules/eagle.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rules/rule.h"
#include "rules/testing_test.h"
#include "testutil/testutil.h"

namespace lumbra::rules {
namespace {

using ruletest::C;
using ruletest::G;
using ruletest::Raw;
Rule Not(Rule r) {
  r.Not = true;
  return r;
}

// Runs the test body in a fixed time zone ten hours behind UTC, so that
// local calendar days differ from UTC days.
class EagleTest : public ::testing::Test {
 protected:
  EagleTest() {
    tz_.emplace("TZ", "LOC+10");
    tzset();
  }
  ~EagleTest() override {
    tz_.reset();  // the old zone back before it is read again
    tzset();
  }

 private:
  std::optional<testutil::ScopedEnv> tz_;
};

TEST_F(EagleTest, Groups) {
  const std::string kTags =
      R"({"property":"tags","method":"union","value":["a","b"]})";
  struct Case {
    const char* name;
    std::string data;
    Rule want;
  } const kCases[] = {
      {"single group returned itself",
       R"({"conditions":[{"match":"AND","rules":[)" + kTags + "]}]}",
       G("all", {C("tag", "any", {"a", "b"})})},
      {"negated single group stays inside the top group",
       R"({"conditions":[{"match":"AND","boolean":false,"rules":[)" + kTags + "]}]}",
       G("all", {Not(G("all", {C("tag", "any", {"a", "b"})}))})},
      {"text FALSE in any case negates",
       R"({"conditions":[{"match":"or","boolean":"False","rules":[]}]})",
       G("all", {Not(G("any"))})},
      {"true and other values leave a group plain",
       R"({"conditions":[{"match":"AND","boolean":true},{"match":"AND","boolean":"no"},{"match":"AND","boolean":0}]})",
       G("all", {G("all"), G("all"), G("all")})},
      {"two groups, one OR",
       R"({"conditions":[{"match":"OR","rules":[)" + kTags +
           R"(]},{"match":"AND","rules":[{"property":"name","method":"contain","value":"x"}]}]})",
       G("all", {G("any", {C("tag", "any", {"a", "b"})}),
                 G("all", {C("name", "contains", {"x"})})})},
      {"unknown match is all", R"({"conditions":[{"match":"XOR"}]})", G("all")},
      {"no groups", R"({"conditions":[]})", G("all")},
      {"no conditions key", R"({"description":"d"})", G("all")},
      {"null document", "null", G("all")},
      {"conditions keep their order; unreadable ones stay raw",
       R"({"conditions":[{"match":"AND","rules":[7,)" + kTags + R"(,null]}]})",
       G("all", {Raw("7"), C("tag", "any", {"a", "b"}), Raw("null")})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Decoded got = FromEagle(c.data, nullptr);
    EXPECT_FALSE(got.Err.has_value()) << got.Err->Message();
    EXPECT_EQ(got.Rule, c.want) << Encode(got.Rule);
  }
}

TEST_F(EagleTest, UnreadableDocuments) {
  const char* const kCases[] = {
      "",
      "not json",
      "{",
      "[]",
      R"({"conditions":{}})",
      R"({"conditions":[1]})",
      R"({"conditions":[{"match":1}]})",
      R"({"conditions":[{"rules":{}}]})",
  };
  for (const char* data : kCases) {
    SCOPED_TRACE(data);
    Decoded got = FromEagle(data, nullptr);
    EXPECT_EQ(got.Rule, G("all"));
    ASSERT_TRUE(got.Err.has_value());
    EXPECT_TRUE(got.Err->Message().starts_with("rules: Eagle conditions: "))
        << got.Err->Message();
    // The reading error stays wrapped.
    ASSERT_NE(got.Err->Cause(), nullptr);
    EXPECT_EQ(got.Err->Message(),
              "rules: Eagle conditions: " + got.Err->Cause()->Message());
  }
}

// 2024-05-01T00:00:00Z, which is 2024-04-30 in the test's time zone.
constexpr const char* kMay1UTC = "1714521600000";

TEST_F(EagleTest, Conditions) {
  FolderResolver both = [](std::string_view kind, std::string_view id) {
    if (kind != "folder") return std::string();
    if (id == "ID1") return std::string("Posters");
    if (id == "ID2") return std::string("Prints/Large");
    return std::string();
  };
  FolderResolver only_first = [](std::string_view, std::string_view id) {
    return id == "ID1" ? std::string("Posters") : std::string();
  };
  struct Case {
    std::string cond;
    std::optional<Rule> want;  // nullopt: the condition stays raw
    FolderResolver resolve = nullptr;
  } const kCases[] = {
      // Texts.
      {R"({"property":"name","method":"CONTAIN","value":"sun"})", C("name", "contains", {"sun"})},
      {R"({"property":"name","method":"notcontain","value":["a","b"]})",
       C("name", "not_contains", {"a"})},
      {R"({"property":"url","method":"startWith","value":"https://"})",
       C("source", "starts", {"https://"})},
      {R"({"property":"annotation","method":"endwith","value":"!"})", C("note", "ends", {"!"})},
      {R"({"property":"name","method":"notequal","value":12})", C("name", "is_not", {"12"})},
      {R"({"property":"annotation","method":"isEmpty"})", C("note", "empty")},
      {R"({"property":"url","method":"notempty","value":null})", C("source", "not_empty")},
      {R"({"property":"name","method":"contain"})", std::nullopt},
      {R"({"property":"name","method":"contain","value":{"a":1}})", std::nullopt},
      {R"({"property":"name","method":"union","value":"x"})", std::nullopt},
      // Sets.
      {R"({"property":"tags","method":"union","value":["a","b"]})", C("tag", "any", {"a", "b"})},
      {R"({"property":"tags","method":"identity","value":"a"})", C("tag", "all", {"a"})},
      {R"({"property":"tags","method":"intersection","value":[["a"],["b",true]]})",
       C("tag", "all", {"a", "b", "true"})},
      {R"({"property":"tags","method":"uncontain","value":["x"]})", C("tag", "none", {"x"})},
      {R"({"property":"tags","method":"notEmpty"})", C("tag", "not_empty")},
      {R"({"property":"tags","method":"union","value":[]})", std::nullopt},
      {R"({"property":"Tags","method":"union","value":["a"]})", std::nullopt},
      // Folders.
      {R"({"property":"folders","method":"union","value":["ID1","ID2"]})",
       C("folder", "any", {"Posters", "Prints/Large"}), both},
      {R"({"property":"folders","method":"union","value":["ID1","ID2"]})", std::nullopt,
       only_first},
      {R"({"property":"folders","method":"union","value":["ID1","ID2"]})", std::nullopt},
      {R"({"property":"folders","method":"isempty"})", C("folder", "empty"), both},
      {R"({"property":"folderName","method":"contain","value":["Art","x"]})",
       C("folder", "contains", {"Art"})},
      {R"({"property":"folderName","method":"union","value":"Art"})", std::nullopt},
      // Extensions.
      {R"({"property":"type","method":"union","value":["PNG","jpg"]})", C("ext", "is", {"png"})},
      {R"({"property":"ext","method":"notEqual","value":"..JPG"})", C("ext", "is_not", {".jpg"})},
      {R"({"property":"ext","method":"uncontain","value":".Gif"})", C("ext", "is_not", {"gif"})},
      {R"({"property":"ext","method":"startwith","value":"p"})", std::nullopt},
      {R"({"property":"type","method":"is"})", std::nullopt},
      // Shapes.
      {R"({"property":"shape","method":"is","value":"panoramic-portrait"})",
       C("shape", "is", {"tall"})},
      {R"({"property":"shape","method":"equal","value":"Landscape"})", C("shape", "is", {"wide"})},
      {R"({"property":"shape","method":"is","value":["square"]})", C("shape", "is", {"square"})},
      {R"({"property":"shape","method":"notequal","value":"portrait"})", std::nullopt},
      {R"({"property":"shape","method":"is","value":"round"})", std::nullopt},
      // Colours.
      {R"({"property":"color","method":"similar","value":"#E04A4B"})",
       C("color", "similar", {"#e04a4b"})},
      {R"({"property":"color","method":"equal","value":["#00ff00",40]})",
       C("color", "similar", {"#00ff00"})},
      {R"({"property":"color","method":"similar","value":"red"})", std::nullopt},
      {R"({"property":"color","method":"similar","value":"#e04"})", std::nullopt},
      // Numbers.
      {R"({"property":"width","method":">","value":1920})", C("width", "gt", {"1920"})},
      {R"({"property":"width","method":">","value":"wide"})", std::nullopt},
      {R"({"property":"height","method":"LESS","value":["720","1080"]})",
       C("height", "lt", {"720"})},
      {R"({"property":"fileSize","method":"range","value":[1000]})", std::nullopt},
      {R"({"property":"fileSize","method":"range","value":[1000,5000]})",
       C("size", "between", {"1000", "5000"})},
      {R"({"property":"size","method":"between","value":["1e3",2.50,"+7"]})",
       C("size", "between", {"1000", "2.5", "7"})},
      {R"({"property":"star","method":"=","value":4})", C("rating", "is", {"4"})},
      {R"({"property":"rating","method":"gt","value":1.0})", C("rating", "gt", {"1"})},
      {R"({"property":"duration","method":"greater","value":"0.25"})",
       C("duration", "gt", {"0.25"})},
      {R"({"property":"duration","method":"gt","value":"NaN"})", std::nullopt},
      {R"({"property":"duration","method":"gt","value":"inf"})", std::nullopt},
      {R"({"property":"width","method":"gt"})", std::nullopt},
      {R"({"property":"width","method":"gt","value":[1,"x"]})", std::nullopt},
      {R"({"property":"width","method":"gte","value":1})", std::nullopt},
      // Dates.
      {std::string(R"({"property":"btime","method":"after","value":)") + kMay1UTC + "}",
       C("added", "after", {"2024-04-30"})},
      {R"({"property":"btime","method":"after","value":"2024-05-01"})",
       C("added", "after", {"2024-05-01"})},
      {R"({"property":"importedAt","method":"<","value":"1714521600000"})",
       C("added", "before", {"2024-04-30"})},
      {R"({"property":"createTime","method":"range","value":["2024-01-01",1714521600000]})",
       C("added", "between", {"2024-01-01", "2024-04-30"})},
      {R"({"property":"modificationTime","method":"between","value":["2024-01-01"]})",
       std::nullopt},
      {R"({"property":"mtime","method":"within","value":7})", C("modified", "within", {"7"})},
      {R"({"property":"lastModified","method":"inTheLast","value":"0.5"})",
       C("modified", "within", {"0.5"})},
      {R"({"property":"mtime","method":"within","value":"week"})", std::nullopt},
      {R"({"property":"mtime","method":"before","value":"2024-02-30"})", std::nullopt},
      {R"({"property":"mtime","method":"before","value":"yesterday"})", std::nullopt},
      {R"({"property":"mtime","method":"before","value":1.5})", std::nullopt},
      {R"({"property":"mtime","method":"on","value":"2024-05-01"})", std::nullopt},
      {R"({"property":"importTime","method":"before","value":-1000})",
       C("added", "before", {"1969-12-31"})},
      // Anything else.
      {R"({"property":"palette","method":"is","value":"x"})", std::nullopt},
      {R"({"property":1,"method":"is","value":"x"})", std::nullopt},
      {R"({"method":"is","value":"x"})", std::nullopt},
      {R"("tags")", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cond);
    std::string doc = std::string(R"({"conditions":[{"match":"AND","rules":[)") +
                      c.cond + "]}]}";
    Decoded got = FromEagle(doc, c.resolve);
    ASSERT_FALSE(got.Err.has_value()) << got.Err->Message();
    ASSERT_EQ(got.Rule.Rules.size(), 1u) << Encode(got.Rule);
    const Rule& r = got.Rule.Rules[0];
    if (c.want) {
      EXPECT_EQ(r, *c.want) << Encode(r);
      EXPECT_TRUE(r.Check().has_value());
    } else {
      EXPECT_TRUE(r.IsRaw()) << Encode(r);
      EXPECT_TRUE(r.Prop.empty() && r.Op.empty() && r.Value.empty());
      EXPECT_EQ(r.RawCount(), 1);
    }
  }
}

TEST_F(EagleTest, RawKeepsTheConditionText) {
  Decoded got = FromEagle(
      R"({"conditions":[{"rules":[ {"property" : "palette", "method":"is", "value":["<x>", 1.50]} ]}]})",
      nullptr);
  ASSERT_EQ(got.Rule.Rules.size(), 1u);
  EXPECT_EQ(got.Rule.Rules[0].Raw,
            R"({"property":"palette","method":"is","value":["<x>",1.5]})");
  // The stored form carries it as JSON, which reads back the same.
  Decoded back = Decode(Encode(got.Rule), nullptr);
  EXPECT_EQ(back.Rule, got.Rule);
}

TEST(RawTextTest, Forms) {
  struct Case {
    const char* raw;
    const char* want;
  } const kCases[] = {
      {R"({"property":"palette","method":"is","value":"x"})", "palette is x"},
      {R"({"property":"tags","method":"union","value":["poster","print"]})",
       "tags union poster, print"},
      {R"({"property":"size","method":"Range","value":[1000,2.5,true,null]})",
       "size Range 1000, 2.5, true"},
      {R"({"property":"palette"})", "palette"},
      {R"({"property":"x","value":["","b"]})", "x  , b"},
      {R"({"method":"is","value":"x"})", R"({"method":"is","value":"x"})"},
      {R"({"property":7})", R"({"property":7})"},
      {R"("tags")", R"("tags")"},
      {"[1,2]", "[1,2]"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(RawText(Rule{.Raw = c.raw}), c.want);
  }
}

}  // namespace
}  // namespace lumbra::rules
