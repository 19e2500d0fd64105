#include "rules/syntax.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "rules/rule.h"

namespace lumbra::rules {
namespace {

Rule Cond(std::string_view prop, std::string_view op,
          std::vector<std::string> value = {}) {
  Rule rule;
  rule.Prop = prop;
  rule.Op = op;
  rule.Value = std::move(value);
  return rule;
}

Rule Group(std::string_view match, std::vector<Rule> rules, bool negated = false) {
  Rule rule;
  rule.Match = match;
  rule.Not = negated;
  rule.Rules = std::move(rules);
  return rule;
}

std::string Describe(const std::optional<Rule>& rule) {
  if (!rule) return "(no filter)";
  std::string out = rule->Prop + " " + rule->Op + " [";
  for (size_t i = 0; i < rule->Value.size(); ++i) {
    out += (i ? ", " : "") + rule->Value[i];
  }
  return out + "]";
}

// One filter word: the condition it reads as (none when prop is empty) and
// the word written back from that condition.
struct WordCase {
  std::string_view word;
  std::string_view prop;
  std::string_view op;
  std::vector<std::string> value;
  std::string_view back;
  // Whether the word written back reads as the same condition. Fractional
  // day spans ("1.5d") are written but not read.
  bool rereads = true;
};

void ExpectWords(const std::vector<WordCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    std::optional<Rule> got = ParseWord(c.word);
    if (c.prop.empty()) {
      EXPECT_FALSE(got.has_value()) << Describe(got);
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(Describe(got), Describe(Cond(c.prop, c.op, c.value)));
    EXPECT_TRUE(got->Check());
    std::optional<std::string> back = Format(*got);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.back);
    if (c.rereads) {
      EXPECT_EQ(Describe(ParseWord(*back)), Describe(got));
    } else {
      EXPECT_FALSE(ParseWord(*back).has_value());
    }
  }
}

TEST(ParseWordTest, WorkedExamples) {
  ExpectWords({
      {"type:pdf", "kind", "is", {"pdf"}, "type:pdf"},
      {"类型：图片", "kind", "is", {"image"}, "type:image"},
      {"kind:Photos", "", "", {}, ""},
      {"-tag:sketch", "tag", "none", {"sketch"}, "-tag:sketch"},
      {"tag:\"old poster\"", "tag", "any", {"old poster"}, "tag:\"old poster\""},
      {"ext:.PNG", "ext", "is", {"png"}, "ext:png"},
      {"rating:>=4", "rating", "gt", {"3"}, "rating:>3"},
      {"star:3-5", "rating", "between", {"3", "5"}, "rating:3-5"},
      {"-rating:3", "", "", {}, ""},
      {"size:>10mb", "size", "gt", {"10000000"}, "size:>10mb"},
      {"大小:<1.5gb", "size", "lt", {"1500000000"}, "size:<1.5gb"},
      {"size:>=10mb", "size", "gt", {"9999999"}, "size:>9999999"},
      {"size:1mb-5mb", "size", "between", {"1000000", "5000000"}, "size:1mb-5mb"},
      {"h:<=1080", "height", "lt", {"1081"}, "h:<1081"},
      {"duration:>2min", "duration", "gt", {"120"}, "duration:>2m"},
      {"时长:<=90s", "duration", "lt", {"90.001"}, "duration:<90.001s"},
      {"duration:1.5h", "duration", "is", {"5400"}, "duration:90m"},
      {"added:7d", "added", "within", {"7"}, "added:1w"},
      {"添加:2周", "added", "within", {"14"}, "added:2w"},
      {"added:12h", "added", "within", {"0.5"}, "added:12h"},
      {"added:36h", "added", "within", {"1.5"}, "added:1.5d", false},
      {"modified:<2024-01-01", "modified", "before", {"2024-01-01"},
       "modified:<2024-01-01"},
      {"added:>2024-05-01", "added", "after", {"2024-05-01"}, "added:2024-05-01"},
      {"added:2024-01-01..2024-03-31", "added", "between",
       {"2024-01-01", "2024-03-31"}, "added:2024-01-01..2024-03-31"},
      {"added:2024-1-5", "", "", {}, ""},
      {"color:red", "color", "similar", {"#e04040"}, "color:#e04040"},
      {"颜色:#FF8800~50", "color", "similar", {"#ff8800", "50"},
       "color:#ff8800~50"},
      {"color:#ff8800~0", "", "", {}, ""},
      {"-color:red", "", "", {}, ""},
      {"shape:portrait", "shape", "is", {"tall"}, "shape:tall"},
      {"-speech:yes", "speech", "is_not", {"yes"}, "-speech:yes"},
      {"name:*", "name", "not_empty", {}, "name:*"},
      {"-note:*", "note", "empty", {}, "-note:*"},
      {"url:example", "source", "contains", {"example"}, "source:example"},
      {"name:", "", "", {}, ""},
      {"\"name:a b\"", "", "", {}, ""},
      {"rating:>=4.5", "rating", "gt", {"3.5"}, "rating:>3.5"},
  });
}

TEST(ParseWordTest, KeysValuesAndUnits) {
  ExpectWords({
      // Keys and word values are matched without case; the ASCII colon wins
      // over the full-width one, and the value keeps any later colon.
      {"TYPE:PDF", "kind", "is", {"pdf"}, "type:pdf"},
      {"type：pdf:x", "", "", {}, ""},
      {"tag:a:b", "tag", "any", {"a:b"}, "tag:a:b"},
      {"folder:Work/2024", "folder", "any", {"Work/2024"}, "folder:Work/2024"},
      {"tag:\"\"", "", "", {}, ""},
      {"--tag:x", "", "", {}, ""},
      {"-", "", "", {}, ""},
      {"-ext:PNG", "ext", "is_not", {"png"}, "-ext:png"},
      {"-type:video", "kind", "is_not", {"video"}, "-type:video"},
      {"-name:draft", "name", "not_contains", {"draft"}, "-name:draft"},
      {"shape:横", "shape", "is", {"wide"}, "shape:wide"},
      {"speech:无人声", "speech", "is", {"no"}, "speech:no"},
      {"shape:round", "", "", {}, ""},
      // Numbers: units without case, decimal multiples, one exponent.
      {"size:10MB", "size", "is", {"10000000"}, "size:10mb"},
      {"size:1e3", "size", "is", {"1000"}, "size:1kb"},
      {"size:0.5kb", "size", "is", {"500"}, "size:500"},
      {"rating:=4", "rating", "is", {"4"}, "rating:4"},
      {"w:>1920", "width", "gt", {"1920"}, "w:>1920"},
      {"duration:2分钟", "duration", "is", {"120"}, "duration:2m"},
      {"duration:>=1h", "duration", "gt", {"3599.999"}, "duration:>3599.999s"},
      {"size:-5", "", "", {}, ""},
      {"size:10mb-abc", "", "", {}, ""},
      {"size:1e-5", "", "", {}, ""},
      {"size:inf", "", "", {}, ""},
      {"size:1e400", "", "", {}, ""},
      {"size:1e300gb", "", "", {}, ""},
      {"rating:4stars", "", "", {}, ""},
      {"rating:>", "", "", {}, ""},
      // Units and steps give the exact decimal, not its nearest binary
      // neighbour (16100.000000000002 would match no 16.1 kB file).
      {"size:16.1kb", "size", "is", {"16100"}, "size:16.1kb"},
      {"size:<2.01kb", "size", "lt", {"2010"}, "size:<2010"},
      {"duration:0.07h", "duration", "is", {"252"}, "duration:252s"},
      {"duration:0.03m-0.06m", "duration", "between", {"1.8", "3.6"},
       "duration:1.8s-3.6s"},
      {"rating:>=1.1", "rating", "gt", {"0.1"}, "rating:>0.1"},
      {"duration:<=2.3", "duration", "lt", {"2.301"}, "duration:<2.301s"},
      {"duration:>=0.01s", "duration", "gt", {"0.009"}, "duration:>0.009s"},
      {"size:1.61e1kb", "size", "is", {"16100"}, "size:16.1kb"},
      // ">=" below one step gives a negative operand, which cannot be typed:
      // it is written back as the ">=" it came from.
      {"rating:>=0", "rating", "gt", {"-1"}, "rating:>=0"},
      {"h:>=0", "height", "gt", {"-1"}, "h:>=0"},
      {"size:>=0.5", "size", "gt", {"-0.5"}, "size:>=0.5"},
      {"star:>=0.001", "rating", "gt", {"-0.999"}, "rating:>=0.001"},
      {"duration:>=0", "duration", "gt", {"-0.001"}, "duration:>=0s"},
      {"duration:>=0.0005", "duration", "gt", {"-0.0005"},
       "duration:>=0.0005s"},
      // Spans: the first unit that leaves a whole number above 0.
      {"added:3m", "added", "within", {"90"}, "added:3m"},
      {"added:24h", "added", "within", {"1"}, "added:1d"},
      {"added:1Y", "added", "within", {"365"}, "added:1y"},
      {"added:0d", "", "", {}, ""},
      {"added:1.5d", "", "", {}, ""},
      // Days: real dates only, ranges in the order typed.
      {"added:2024-02-29", "added", "after", {"2024-02-29"}, "added:2024-02-29"},
      {"added:2023-02-29", "", "", {}, ""},
      {"added:2024-13-01", "", "", {}, ""},
      {"added:2024-03-31..2024-01-01", "added", "between",
       {"2024-03-31", "2024-01-01"}, "added:2024-03-31..2024-01-01"},
      {"added:2024-01-01..x", "", "", {}, ""},
      {"added:<2024-01-01x", "", "", {}, ""},
      // Colours: names in both languages, tolerances 1 to 100.
      {"颜色:红", "color", "similar", {"#e04040"}, "color:#e04040"},
      {"colour:Red~30", "color", "similar", {"#e04040", "30"},
       "color:#e04040~30"},
      {"color:#ff8800~100", "color", "similar", {"#ff8800", "100"},
       "color:#ff8800~100"},
      {"color:#ff8800~101", "", "", {}, ""},
      {"color:#ff8800~", "", "", {}, ""},
      {"color:~50", "", "", {}, ""},
      {"color:#ff88", "", "", {}, ""},
  });
}

struct SplitCase {
  std::string_view text;
  std::string_view rest;
  std::vector<Rule> filters;
};

TEST(SplitTest, TakesFilterWordsOut) {
  const SplitCase kCases[] = {
      {"sunset type:image -tag:sketch \"big sky\"", "sunset \"big sky\"",
       {Cond("kind", "is", {"image"}), Cond("tag", "none", {"sketch"})}},
      // Tabs, line feeds and U+3000 end words; a carriage return does not;
      // runs of separators give single spaces.
      {"  a\tb\nc\u3000d\re  ", "a b c d\re", {}},
      {"tag:\"old poster\"\tx", "x", {Cond("tag", "any", {"old poster"})}},
      // An open quote runs to the end of the text.
      {"say \"hello world tag:a", "say \"hello world tag:a", {}},
      {"评分:>=4 大小:<1.5gb 猫", "猫",
       {Cond("rating", "gt", {"3"}), Cond("size", "lt", {"1500000000"})}},
      {"", "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    SplitResult got = Split(c.text);
    EXPECT_EQ(got.Rest, c.rest);
    EXPECT_EQ(got.Rule, Group("all", c.filters));
  }
  EXPECT_TRUE(Split("just words").Rule.Empty());
}

TEST(SetFilterTest, ReplacesTheWordsOfOneProperty) {
  struct Case {
    std::string_view text, prop, word, want;
  };
  const Case kCases[] = {
      {"sunset type:pdf tag:a", "kind", "type:image", "sunset tag:a type:image"},
      {"sunset type:pdf tag:a", "kind", "", "sunset tag:a"},
      // "type:" and "kind:" both filter on kind; a word that is no filter
      // stays.
      {"kind:video x type:pdf kind:Photos", "kind", "type:image",
       "x kind:Photos type:image"},
      {"a  -tag:b\ttag:\"c d\" e", "tag", "tag:z", "a e tag:z"},
      {"", "tag", "tag:z", "tag:z"},
      {"a b", "tag", "", "a b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(SetFilter(c.text, c.prop, c.word), c.want);
  }
}

TEST(FiltersTest, ListsWordsAsTyped) {
  struct Case {
    std::string_view text, prop;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"tag:a -tag:b sunset", "tag", {"tag:a", "-tag:b"}},
      {"标签：\"old poster\" kind:Photos type:PDF", "tag", {"标签：\"old poster\""}},
      {"标签：\"old poster\" kind:Photos type:PDF", "kind", {"type:PDF"}},
      {"w:>10 h:<5", "height", {"h:<5"}},
      {"tag:a", "folder", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(Filters(c.text, c.prop), c.want);
  }
}

TEST(FormatTest, WritesRulesBack) {
  Rule raw = Cond("tag", "any", {"a"});
  raw.Raw = R"({"property":"tags"})";
  Rule negated_cond = Cond("tag", "any", {"a"});
  negated_cond.Not = true;
  struct Case {
    std::string_view name;
    Rule rule;
    std::optional<std::string> want;
  };
  const Case kCases[] = {
      {"empty all group", Group("all", {}), ""},
      {"single condition", Cond("kind", "is", {"pdf"}), "type:pdf"},
      {"all group",
       Group("all", {Cond("kind", "is", {"image"}), Cond("tag", "none", {"x"}),
                     Cond("width", "between", {"100", "200"})}),
       "type:image -tag:x w:100-200"},
      {"any group", Group("any", {Cond("kind", "is", {"pdf"})}), std::nullopt},
      {"negated group", Group("all", {Cond("kind", "is", {"pdf"})}, true),
       std::nullopt},
      {"nested group", Group("all", {Group("all", {})}), std::nullopt},
      {"name starts", Group("all", {Cond("name", "starts", {"a"})}), std::nullopt},
      {"raw condition", Group("all", {raw}), std::nullopt},
      {"Not on a condition is ignored", negated_cond, "tag:a"},
      {"set empty", Cond("tag", "empty"), std::nullopt},
      {"set all", Cond("tag", "all", {"a"}), std::nullopt},
      {"text not_empty", Cond("text", "not_empty"), "text:*"},
      {"gt without operand", Cond("size", "gt"), std::nullopt},
      {"between with one operand", Cond("rating", "between", {"3"}), std::nullopt},
      {"is with two operands", Cond("tag", "any", {"a", "b"}), std::nullopt},
      {"similar with three", Cond("color", "similar", {"#e04040", "30", "x"}),
       std::nullopt},
      // Units: the largest that writes the number exactly, to a tenth.
      {"size kb", Cond("size", "is", {"1234000"}), "size:1234kb"},
      {"size gb", Cond("size", "gt", {"1100000000"}), "size:>1.1gb"},
      {"size no number", Cond("size", "gt", {"abc"}), "size:>abc"},
      {"size fraction", Cond("size", "lt", {"1500.5"}), "size:<1500.5"},
      {"duration hours", Cond("duration", "is", {"7200"}), "duration:2h"},
      {"duration zero", Cond("duration", "is", {"0"}), "duration:0s"},
      {"duration range", Cond("duration", "between", {"30", "3600"}),
       "duration:30s-1h"},
      // Below zero: the ">=" form only within one step of zero.
      {"gt just below zero", Cond("width", "gt", {"-1"}), "w:>=0"},
      {"gt far below zero", Cond("width", "gt", {"-5"}), "w:>-5"},
      {"gt zero", Cond("rating", "gt", {"0"}), "rating:>0"},
      {"gt below zero of no number property", Cond("name", "gt", {"-1"}),
       "name:>-1"},
      // Spans: hours below a day, else years, months, weeks, days.
      {"span 1y", Cond("added", "within", {"365"}), "added:1y"},
      {"span 7m", Cond("added", "within", {"210"}), "added:7m"},
      {"span 5h", Cond("added", "within", {"0.20833333333333334"}), "added:5h"},
      {"span 10d", Cond("modified", "within", {"10"}), "modified:10d"},
      {"span no number", Cond("added", "within", {"soon"}), "added:soon"},
      // Values that would split are quoted.
      {"tab in value", Cond("tag", "any", {"a\tb"}), "tag:\"a\tb\""},
      {"U+3000 in value", Cond("note", "contains", {"a\u3000b"}),
       "note:\"a\u3000b\""},
      {"space in negated", Cond("folder", "none", {"My Work"}),
       "-folder:\"My Work\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(Format(c.rule), c.want);
  }
}

// What Format writes reads back, through Split, as the rule it came from.
TEST(FormatTest, SplitReadsTheTextBack) {
  Rule rule = Group(
      "all", {Cond("kind", "is", {"video"}), Cond("tag", "any", {"a\u3000b"}),
              Cond("duration", "lt", {"90.001"}), Cond("added", "within", {"14"}),
              Cond("color", "similar", {"#ff8800", "50"}),
              Cond("source", "empty"),
              Cond("added", "between", {"2024-01-01", "2024-03-31"})});
  std::optional<std::string> text = Format(rule);
  ASSERT_TRUE(text.has_value());
  SplitResult back = Split(*text);
  EXPECT_EQ(back.Rest, "");
  EXPECT_EQ(back.Rule, rule);
}

}  // namespace
}  // namespace lumbra::rules
