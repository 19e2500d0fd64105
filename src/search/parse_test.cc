#include "search/parse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "search/day.h"
#include "search/fields.h"
#include "search/terms.h"

namespace lumbra::search {
namespace {

using std::chrono::hours;

const core::Time kNow =
    core::Time(std::chrono::seconds(1'714'521'600));  // 2024-05-01

core::Time utc(int y, unsigned m, unsigned d, int hour = 0) {
  std::chrono::sys_days day{std::chrono::year(y) / std::chrono::month(m) /
                            std::chrono::day(d)};
  return core::Time(day) + hours(hour);
}

std::vector<std::string> termTexts(const Parsed& p) {
  std::vector<std::string> out;
  for (const Term& t : p.Terms) out.push_back(t.Text);
  return out;
}

std::vector<std::string> hintNames(const Parsed& p) {
  std::vector<std::string> out;
  for (const auto& [kind, on] : p.Hints) {
    if (on) out.push_back(kind);
  }
  return out;
}

TEST(FieldsTest, SplitsAtSpaceOutsideQuotes) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"", {}},
      {"   ", {}},
      {"red  car", {"red", "car"}},
      {"\tred\ncar\u3000猫\u00a0狗 ", {"red", "car", "猫", "狗"}},
      {"tag:\"two words\" x", {"tag:\"two words\"", "x"}},
      {"\"a b\"c d", {"\"a b\"c", "d"}},
      {"say \"unclosed quote  here", {"say", "\"unclosed quote  here"}},
      {"\"\" x", {"\"\"", "x"}},
      {"bad\xff byte", {"bad\ufffd", "byte"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Fields(c.text), c.want) << c.text;
}

TEST(ParseTest, FilterWords) {
  struct Case {
    std::string text;
    Filter want;
    std::string free_text;
  };
  const Case kCases[] = {
      {"tag:a tag:b", {.Tags = {"a", "b"}}, ""},
      {"tag:\"two words\"", {.Tags = {"two words"}}, ""},
      {"-TAG:x", {.NotTags = {"x"}}, ""},
      {"标签：旅行", {.Tags = {"旅行"}}, ""},
      {"-标签:工作 tag:Work", {.Tags = {"Work"}, .NotTags = {"工作"}}, ""},
      {"folder:Inbox -文件夹:草稿",
       {.Folders = {"Inbox"}, .NotFolders = {"草稿"}},
       ""},
      {"Ext:.PNG -ext:jpg 格式:PDF 扩展名:.Gif",
       {.Exts = {"png", "pdf", "gif"}, .NotExts = {"jpg"}},
       ""},
      {"kind:Photo -type:视频 类型:文档",
       {.Kinds = {"image", "office"}, .NotKinds = {"video"}},
       ""},
      {"kind:colour kind:其他 kind:link",
       {.Kinds = {"color", "other", "web"}},
       ""},
      {"has:Highlights -有:批注 has:划重点",
       {.Has = {"highlight", "highlight"}, .NotHas = {"annotation"}},
       ""},
      {"is:archive", {.Archived = 1}, ""},
      {"-is:已归档", {.Archived = -1}, ""},
      {"是:归档 -is:archived", {.Archived = -1}, ""},
      {"stars:>=4", {.RatingOp = ">=", .Rating = 4}, ""},
      {"rating:3", {.RatingOp = "=", .Rating = 3}, ""},
      {"rating:+3", {.RatingOp = "=", .Rating = 3}, ""},
      {"star:<2 评分:>0", {.RatingOp = ">", .Rating = 0}, ""},
      {"stars:<=5 rating:=1", {.RatingOp = "=", .Rating = 1}, ""},
      {"added:3d", {.AddedWithin = hours(72)}, ""},
      {"added:2m", {.AddedWithin = hours(24 * 60)}, ""},
      {"date:12H", {.AddedWithin = hours(12)}, ""},
      {"添加:2周", {.AddedWithin = hours(24 * 14)}, ""},
      {"added:1年", {.AddedWithin = hours(24 * 365)}, ""},
      {"added:1天 added:3月", {.AddedWithin = hours(24 * 90)}, ""},
      {"date:1w added:1y", {.AddedWithin = hours(24 * 365)}, ""},
      // Longer than a duration holds: the longest span.
      {"added:1000y", {.AddedWithin = std::chrono::nanoseconds::max()}, ""},
      {"date:2024-05-01", {.AddedSince = utc(2024, 5, 1)}, ""},
      // A span and a calendar date are one condition: the later one wins.
      {"added:1d date:2024-05-01", {.AddedSince = utc(2024, 5, 1)}, ""},
      {"date:2024-05-01 added:1d", {.AddedWithin = hours(24)}, ""},
      {"red tag:car blue", {.Tags = {"car"}}, "red blue"},
  };
  for (const auto& c : kCases) {
    Parsed p = Parse(c.text, kNow, "");
    EXPECT_EQ(p.Filter, c.want) << c.text;
    EXPECT_FALSE(p.Filter.Empty()) << c.text;
    EXPECT_EQ(p.Text, c.free_text) << c.text;
  }
}

TEST(ParseTest, WordsThatAreNotFiltersStayInTheText) {
  const char* const kCases[] = {
      "tag:",
      "tag:\"\"",
      "colour:red",
      "kind:spaceship",
      "-rating:3",
      "rating:6",
      "rating:-1",
      "rating:2.5",
      "rating:>",
      "stars:≥4",
      "added:0d",
      "added:-2d",
      "added:3x",
      "added:1.5d",
      "date:2024-02-30",
      "date:2024-5-01",
      "date:24-05-01",
      "date:2024-05-01x",
      "-added:3d",
      "-date:2024-05-01",
      "is:deleted",
      "has:comments",
      "ext:.",
      ":x",
      "-:x",
      "http://example",
      "\"tag:x\"",
      "tag",
      "added:99999999999999999999d",
      "rating:99999999999999999999",
      "stars:>=-99999999999999999999",
  };
  for (const char* text : kCases) {
    Parsed p = Parse(text, kNow, "");
    EXPECT_TRUE(p.Filter.Empty()) << text;
    EXPECT_EQ(p.Text, text) << text;
  }
}

TEST(ParseTest, CalendarDatesStartInTheZone) {
  struct Case {
    std::string zone;
    std::string text;
    core::Time want;
  };
  const Case kCases[] = {
      {"", "date:2024-05-01", utc(2024, 5, 1)},
      {"Asia/Shanghai", "date:2024-05-01", utc(2024, 4, 30, 16)},
      {"America/New_York", "added:2024-01-15", utc(2024, 1, 15, 5)},  // EST
      {"America/New_York", "added:2024-07-15", utc(2024, 7, 15, 4)},  // EDT
      {"Asia/Kolkata", "date:2024-02-29",
       utc(2024, 2, 28, 18) + std::chrono::minutes(30)},
      {"No/Such_Zone", "date:2024-05-01", utc(2024, 5, 1)},
      // Midnight skipped by the clocks: the day starts at 01:00.
      {"America/Sao_Paulo", "date:2018-11-04", utc(2018, 11, 4, 3)},
      // Midnight passed twice: the day starts at the first one.
      {"America/Havana", "date:2023-11-05", utc(2023, 11, 5, 4)},
      // Days beyond the range of the clock stand for its ends.
      {"", "date:1500-01-01", core::Time::min()},
      {"", "date:9999-12-31", core::Time::max()},
      {"", "date:1900-03-01", utc(1900, 3, 1)},
  };
  for (const auto& c : kCases) {
    Parsed p = Parse(c.text, kNow, c.zone);
    ASSERT_TRUE(p.Filter.AddedSince.has_value()) << c.zone << " " << c.text;
    EXPECT_EQ(*p.Filter.AddedSince, c.want) << c.zone << " " << c.text;
    EXPECT_EQ(p.Filter.AddedWithin.count(), 0);
  }
}

TEST(ParseTest, LocalZoneIsTheSystemZone) {
  std::tm day{};
  day.tm_year = 2024 - 1900;
  day.tm_mon = 6;
  day.tm_mday = 15;
  day.tm_isdst = -1;
  core::Time want = core::Time(std::chrono::seconds(std::mktime(&day)));
  Parsed p = Parse("date:2024-07-15", kNow);
  ASSERT_TRUE(p.Filter.AddedSince.has_value());
  EXPECT_EQ(*p.Filter.AddedSince, want);
}

struct WantTerm {
  std::string text;
  bool cjk;
  std::vector<std::string> grams;
};

TEST(ParseTest, TermsHintsAndFlags) {
  struct Case {
    std::string text;
    std::vector<WantTerm> terms;
    std::vector<std::string> hints;
    bool lookup;
    bool typing;
  };
  const Case kCases[] = {
      {"", {}, {}, false, false},
      {"   ", {}, {}, false, false},
      {"\t", {}, {}, false, true},
      {"cat", {{"cat", false, {"cat"}}}, {}, false, true},
      {"cat ", {{"cat", false, {"cat"}}}, {}, false, false},
      {"Red CAR",
       {{"red", false, {"red"}}, {"car", false, {"car"}}},
       {},
       false,
       true},
      // Full-width and compatibility forms meet their plain ones.
      {"ＲＥＤ ｃａｒ ",
       {{"red", false, {"red"}}, {"car", false, {"car"}}},
       {},
       false,
       false},
      {"video", {{"video", false, {"video"}}}, {"video"}, false, true},
      {"red video", {{"red", false, {"red"}}}, {"video"}, false, true},
      {"find files", {}, {}, false, true},
      {"the photos of my dog",
       {{"dog", false, {"dog"}}},
       {"image"},
       false,
       true},
      {"video videos",
       {{"video", false, {"video"}}, {"videos", false, {"videos"}}},
       {"video"},
       false,
       true},
      {"图片", {{"图片", true, {"图片"}}}, {"image"}, false, true},
      {"一张图片", {}, {"image"}, false, true},
      {"猫", {{"猫", true, {"猫"}}}, {}, false, true},
      {"猫 狗", {}, {}, false, true},
      {"猫和狗", {{"猫和狗", true, {"猫和", "和狗"}}}, {}, false, true},
      {"红色花朵",
       {{"红色花朵", true, {"红色", "色花", "花朵"}}},
       {},
       false,
       true},
      {"红色的花", {{"红色", true, {"红色"}}}, {}, false, true},
      {"红色和蓝色",
       {{"红色", true, {"红色"}}, {"蓝色", true, {"蓝色"}}},
       {},
       false,
       true},
      // The first conjunction is tried at its first place in each part.
      {"猫和狗与红色和蓝色",
       {{"猫和狗", true, {"猫和", "和狗"}},
        {"红色", true, {"红色"}},
        {"蓝色", true, {"蓝色"}}},
       {},
       false,
       true},
      {"红色和和蓝色",
       {{"红色", true, {"红色"}}, {"和蓝色", true, {"和蓝", "蓝色"}}},
       {},
       false,
       true},
      {"红色与蓝色和绿色",
       {{"红色", true, {"红色"}},
        {"蓝色", true, {"蓝色"}},
        {"绿色", true, {"绿色"}}},
       {},
       false,
       true},
      {"我的猫的照片", {{"猫", true, {"猫"}}}, {"image"}, false, true},
      {"海边的视频和录音",
       {{"海边", true, {"海边"}}},  // the lone "和" goes with the other terms
       {"audio", "video"},
       false,
       true},
      {"iPhone15拍的照片",
       {{"iphone15", false, {"iphone15"}}},
       {"image"},
       true,
       true},
      {"red 红色花朵",
       {{"red", false, {"red"}}, {"红色花朵", true, {"红色", "色花", "花朵"}}},
       {},
       false,
       true},
      {"red red RED", {{"red", false, {"red"}}}, {}, false, true},
      {"x 5 ab", {{"ab", false, {"ab"}}}, {}, false, true},
      {"snake_case-word",
       {{"snake", false, {"snake"}},
        {"case", false, {"case"}},
        {"word", false, {"word"}}},
       {},
       false,
       true},
      {"DSC0412", {{"dsc0412", false, {"dsc0412"}}}, {}, true, true},
      {"a1", {{"a1", false, {"a1"}}}, {}, true, true},
      {"2024", {{"2024", false, {"2024"}}}, {}, true, true},
      {"123", {{"123", false, {"123"}}}, {}, false, true},
      {"img 2024",
       {{"img", false, {"img"}}, {"2024", false, {"2024"}}},
       {},
       false,
       true},
      {"ab1 2024",
       {{"ab1", false, {"ab1"}}, {"2024", false, {"2024"}}},
       {},
       true,
       true},
      {"tag:a kind:video", {}, {}, false, true},
      {"café ①②",
       {{"café", false, {"café"}}, {"12", false, {"12"}}},
       {},
       false,
       true},
      {"ｶﾀｶﾅ", {{"カタカナ", true, {"カタ", "タカ", "カナ"}}}, {}, false, true},
  };
  for (const auto& c : kCases) {
    Parsed p = Parse(c.text, kNow, "");
    ASSERT_EQ(p.Terms.size(), c.terms.size()) << c.text;
    for (size_t i = 0; i < c.terms.size(); ++i) {
      const Term& got = p.Terms[i];
      EXPECT_EQ(got.Text, c.terms[i].text) << c.text;
      EXPECT_EQ(got.CJK, c.terms[i].cjk) << c.text << " " << got.Text;
      std::vector<std::string> grams;
      for (const Gram& g : got.Grams) grams.push_back(g.Text);
      EXPECT_EQ(grams, c.terms[i].grams) << c.text << " " << got.Text;
    }
    EXPECT_EQ(hintNames(p), c.hints) << c.text;
    EXPECT_EQ(p.Lookup, c.lookup) << c.text;
    EXPECT_EQ(p.Typing, c.typing) << c.text;
    if (!p.Terms.empty()) {
      double sum = 0;
      for (const Term& t : p.Terms) {
        for (const Gram& g : t.Grams) sum += g.Weight;
      }
      EXPECT_NEAR(sum, 1.0, 1e-12) << c.text;
    }
  }
}

TEST(ParseTest, GramWeights) {
  struct Case {
    std::string text;
    std::vector<std::vector<double>> weights;  // per term, per gram
  };
  const Case kCases[] = {
      {"猫", {{1.0}}},
      {"红色花朵", {{1.0 / 3, 1.0 / 3, 1.0 / 3}}},
      {"red car", {{0.5}, {0.5}}},
      {"red 红色花朵", {{0.5}, {1.0 / 6, 1.0 / 6, 1.0 / 6}}},
      {"a b c red car boat", {{1.0 / 3}, {1.0 / 3}, {1.0 / 3}}},
  };
  for (const auto& c : kCases) {
    Parsed p = Parse(c.text, kNow, "");
    ASSERT_EQ(p.Terms.size(), c.weights.size()) << c.text;
    for (size_t i = 0; i < c.weights.size(); ++i) {
      ASSERT_EQ(p.Terms[i].Grams.size(), c.weights[i].size()) << c.text;
      for (size_t j = 0; j < c.weights[i].size(); ++j) {
        EXPECT_DOUBLE_EQ(p.Terms[i].Grams[j].Weight, c.weights[i][j]) << c.text;
      }
    }
  }
}

TEST(ParseTest, FilterOnlyTextHasNoFreeText) {
  Parsed p = Parse("tag:x -kind:video stars:>=3 added:1w", kNow, "");
  EXPECT_EQ(p.Text, "");
  EXPECT_TRUE(p.Terms.empty());
  EXPECT_TRUE(p.Hints.empty());
  EXPECT_FALSE(p.Lookup);
  EXPECT_TRUE(p.Typing);
  EXPECT_FALSE(p.Filter.Empty());
}

TEST(ParseTest, FreeTextKeepsWordsAsTyped) {
  Parsed p = Parse("  Red   \"Big Car\"  tag:x  CAFÉ ", kNow, "");
  EXPECT_EQ(p.Text, "Red \"Big Car\" CAFÉ");
  EXPECT_EQ(termTexts(p),
            (std::vector<std::string>{"red", "big", "car", "café"}));
}

TEST(ParseTest, PrefixLast) {
  struct Case {
    std::string text;
    std::vector<bool> want;  // per term
  };
  const Case kCases[] = {
      {"red car", {false, true}},   {"red car ", {false, false}},
      {"red 红色", {false, false}},  // the last term is CJK
      {"dsc04", {false}},            // a lookup
      {"car red", {false, true}},
  };
  for (const auto& c : kCases) {
    Parsed p = Parse(c.text, kNow, "");
    ASSERT_EQ(p.Terms.size(), c.want.size()) << c.text;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(p.prefixLast(i), c.want[i]) << c.text << " term " << i;
    }
    // Positions past the terms are never the last one.
    EXPECT_FALSE(p.prefixLast(c.want.size())) << c.text;
    EXPECT_FALSE(p.prefixLast(SIZE_MAX)) << c.text;
  }
  EXPECT_FALSE(Parse("", kNow, "").prefixLast(SIZE_MAX));
}

// Texts far longer than anyone types, as programs may send: each must be
// read whole, without deep recursion or work growing with the square of the
// length.
TEST(ParseTest, LongTexts) {
  std::string joined;  // one CJK run of 15,000 conjunction-joined parts
  for (int i = 0; i < 5'000; ++i) joined += "红色和蓝色与绿色或";
  joined += "白色";
  Parsed p = Parse(joined, kNow, "");
  EXPECT_EQ(termTexts(p),
            (std::vector<std::string>{"红色", "蓝色", "绿色", "白色"}));

  std::string distinct;  // 20,000 different words
  for (int i = 0; i < 20'000; ++i) distinct += "w" + std::to_string(i) + " ";
  p = Parse(distinct, kNow, "");
  ASSERT_EQ(p.Terms.size(), 20'000u);
  EXPECT_EQ(p.Terms.back().Text, "w19999");
  EXPECT_DOUBLE_EQ(p.Terms.front().Grams.front().Weight, 1.0 / 20'000);
}

TEST(TermsTest, RunsOfTheFreeText) {
  struct Case {
    std::string normal;
    std::vector<std::pair<std::string, bool>> runs;  // text, CJK
  };
  const Case kCases[] = {
      {"iphone15拍的照片", {{"iphone15", false}, {"拍的照片", true}}},
      {"red-car_猫。狗x",
       {{"red", false},
        {"car", false},
        {"猫", true},
        {"狗", true},
        {"x", false}}},
      {"café", {{"café", false}}},
      {"e\u0301", {{"e", false}}},  // a combining mark ends the run
      {"", {}},
  };
  for (const auto& c : kCases) {
    std::vector<std::pair<std::string, bool>> got;
    for (const Term& t : words(c.normal)) {
      got.emplace_back(t.Text, t.CJK);
      EXPECT_TRUE(t.Grams.empty()) << c.normal;
    }
    EXPECT_EQ(got, c.runs) << c.normal;
  }
}

TEST(TermsTest, StopWordsHintsAndConjunctions) {
  struct Case {
    Term run;
    std::vector<std::string> terms;
    std::vector<std::string> hints;
  };
  const Case kCases[] = {
      {{.Text = "红色的花", .CJK = true}, {"红色", "花"}, {}},
      {{.Text = "猫和狗", .CJK = true}, {"猫和狗"}, {}},
      {{.Text = "红色和蓝色", .CJK = true}, {"红色", "蓝色"}, {}},
      {{.Text = "一张图片", .CJK = true}, {}, {"image"}},
      {{.Text = "录屏和字体", .CJK = true}, {"和"}, {"font", "video"}},
      {{.Text = "video"}, {}, {"video"}},
      {{.Text = "the"}, {}, {}},
      {{.Text = "red"}, {"red"}, {}},
  };
  for (const auto& c : kCases) {
    std::map<std::string, bool> hints;
    std::vector<std::string> got;
    for (const Term& t : splitStop(c.run, hints)) {
      got.push_back(t.Text);
      EXPECT_EQ(t.CJK, c.run.CJK) << c.run.Text;
    }
    EXPECT_EQ(got, c.terms) << c.run.Text;
    std::vector<std::string> hinted;
    for (const auto& [kind, on] : hints) {
      if (on) hinted.push_back(kind);
    }
    EXPECT_EQ(hinted, c.hints) << c.run.Text;
  }
}

TEST(TermsTest, Lookups) {
  struct Case {
    std::vector<std::string> terms;
    bool want;
  };
  const Case kCases[] = {
      {{"dsc0412"}, true}, {{"a1"}, true},          {{"2024"}, true},
      {{"123"}, false},    {{"red"}, false},        {{"img", "2024"}, false},
      {{}, false},         {{"ab1", "2024"}, true},
  };
  for (const auto& c : kCases) {
    std::vector<Term> terms;
    for (const std::string& t : c.terms) terms.push_back(Term{.Text = t});
    EXPECT_EQ(isLookup(terms), c.want) << ::testing::PrintToString(c.terms);
  }
}

TEST(FilterTest, EmptyNeedsEveryFieldUnset) {
  EXPECT_TRUE(Filter{}.Empty());
  const Filter kSet[] = {
      {.Kinds = {"image"}},
      {.NotKinds = {"image"}},
      {.Exts = {"png"}},
      {.NotExts = {"png"}},
      {.Tags = {"a"}},
      {.NotTags = {"a"}},
      {.Folders = {"f"}},
      {.NotFolders = {"f"}},
      {.RatingOp = "="},
      {.AddedWithin = hours(1)},
      {.AddedSince = core::Time{}},  // the Unix epoch is a date like any other
      {.Has = {"highlight"}},
      {.NotHas = {"annotation"}},
      {.Archived = -1},
  };
  for (const Filter& f : kSet) EXPECT_FALSE(f.Empty());
}

}  // namespace
}  // namespace lumbra::search
