#include "transcript/chapters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace lumbra::transcript {
namespace {

using library::Chapter;

// Lines of `every` seconds without pauses from 0 to end, named "Line <i>".
Doc Even(double end, double every) {
  Doc d;
  for (int i = 0; i * every < end; i++) {
    d.Cues.push_back({i * every, (i + 1) * every, "Line " + std::to_string(i) + "."});
  }
  return d;
}

std::vector<double> Starts(const std::vector<Chapter>& ch) {
  std::vector<double> out;
  for (const auto& c : ch) out.push_back(c.Start);
  return out;
}

TEST(RoughTest, HowManyChapters) {
  EXPECT_EQ(Rough(Even(1800, 10), 0).size(), 12u);
  EXPECT_EQ(Rough(Even(300, 10), 0).size(), 3u);
  EXPECT_EQ(Rough(Even(20, 10), 1800).size(), 2u);  // no more than the lines
  EXPECT_EQ(Rough(Even(7200, 10), 0).size(), 12u);
  EXPECT_TRUE(Rough(Doc{}, 100).empty());
}

TEST(RoughTest, LongPausesFarApartWin) {
  // Pauses of 8 s before 100 s, 6 s before 130 s (too close to 100 s for
  // 300 s in 3 chapters) and 5 s before 220 s.
  Doc d{.Cues = {{5, 92, "Welcome to the show, everyone."},
                 {100, 124, "First topic."},
                 {130, 215, "More on it."},
                 {220, 300, "Second topic here."}}};
  EXPECT_EQ(Rough(d, 0), (std::vector<Chapter>{{0, "Welcome to the show, everyone"},
                                               {100, "First topic"},
                                               {220, "Second topic here"}}));
}

TEST(RoughTest, EvenSplitWithoutEnoughPauses) {
  EXPECT_EQ(Starts(Rough(Even(600, 10), 0)), (std::vector<double>{0, 150, 300, 450}));
  // One long pause is not enough for three chapters.
  Doc d = Even(300, 10);
  for (size_t i = 20; i < d.Cues.size(); i++) {
    d.Cues[i].Start += 5;
    d.Cues[i].End += 5;
  }
  // 305 s in 3: the lines in which 101.72 s and 203.38 s fall.
  EXPECT_EQ(Starts(Rough(d, 305)), (std::vector<double>{0, 100, 190}));
}

TEST(ChapterTextTest, FirstWords) {
  struct Case {
    std::string text, want;
  };
  const Case kCases[] = {
      {"  Hello there, friends!  ", "Hello there, friends"},
      {"The quick brown fox jumps over the lazy dog again and again",
       "The quick brown fox jumps over the lazy…"},
      {"Supercalifragilisticexpialidocious-and-more-words-too",
       "Supercalifragilisticexpialidocious-and-m…"},
      {"一二三四五六七八九十一二三四五六七八九十", "一二三四五六七八九十一二三四…"},
      {"一二三四五六七八九十一二三，四五六七八九十", "一二三四五六七八九十一二三…"},
  };
  for (const auto& c : kCases) EXPECT_EQ(internal::FirstWords(c.text), c.want) << c.text;
}

TEST(ChapterTextTest, CleanTitle) {
  struct Case {
    std::string text, want;
  };
  const Case kCases[] = {
      {"3. Getting started.", "Getting started"},
      {"第二章 开始", "开始"},
      {"“Chapter 2 Tools”", "Tools"},
      {"CHAPTER12:  Wrap   up!", ": Wrap up"},
      {"二、方法", "方法"},
      {"《第三节 总结》", "总结"},
      {"12) Setup", "Setup"},
      {"  'Plain title'  ", "Plain title"},
  };
  for (const auto& c : kCases) EXPECT_EQ(internal::CleanTitle(c.text), c.want) << c.text;
}

TEST(TitlesTest, RequestInEnglish) {
  unsetenv("KOV_JSON_MAXLENGTH");
  Doc d{.Cues = {{0, 5, " Hello there. "}, {5, 70, "We begin."}, {70, 3700, "Later on."}}};
  std::vector<Chapter> ch = {{0, "Hello there"}, {70, "Later on"}};
  auto p = TitlesRequest(d, ch, 0);
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[0].role, "system");
  EXPECT_TRUE(p.messages[0].content.starts_with("You are a video editor's assistant."));
  EXPECT_EQ(p.messages[1].role, "user");
  EXPECT_EQ(p.messages[1].content,
            "2 parts:\nPart 1 [0:00–1:10]: Hello there. We begin.\n"
            "Part 2 [1:10–1:01:40]: Later on.\n");
  EXPECT_EQ(p.maxTokens, 140);
  EXPECT_EQ(p.temperature, 0.0);
  EXPECT_EQ(p.json, true);
  EXPECT_FALSE(p.stream);
  ASSERT_TRUE(p.schema);
  EXPECT_EQ(p.schema->SchemaText(),
            "{\"properties\":{\"titles\":{\"items\":{\"type\":\"string\"},"
            "\"maxItems\":2,\"minItems\":2,\"type\":\"array\"}},"
            "\"required\":[\"titles\"],\"type\":\"object\"}");
}

TEST(TitlesTest, RequestInChineseWithBudgetAndMaxLength) {
  setenv("KOV_JSON_MAXLENGTH", "1", 1);
  Doc d{.Cues = {{0, 10, std::string(100, 'x')}, {10, 20, "你好世界你好世界你好世界"}}};
  d.Cues[0].Text = "";
  for (int i = 0; i < 100; i++) d.Cues[0].Text += "字";
  std::vector<Chapter> ch(120, Chapter{0, "t"});
  for (size_t i = 0; i < ch.size(); i++) ch[i].Start = double(i) * 100;
  auto p = TitlesRequest(d, ch, 0);
  unsetenv("KOV_JSON_MAXLENGTH");
  EXPECT_TRUE(p.messages[0].content.starts_with("你是视频编辑助手。"));
  // 7000 / 120 is 58, raised to 60 code points; lines join without blanks.
  std::string first;
  for (int i = 0; i < 60; i++) first += "字";
  EXPECT_TRUE(p.messages[1].content.starts_with("共 120 段：\n第 1 段 [0:00–1:40]：" +
                                                first + "…\n"))
      << p.messages[1].content.substr(0, 300);
  ASSERT_TRUE(p.schema);
  EXPECT_NE(p.schema->SchemaText().find("\"maxLength\":40"), std::string::npos);
}

TEST(TitlesTest, ThirtyMinutesAskForTwelveTitles) {
  Doc d = Even(1800, 10);
  auto p = TitlesRequest(d, Rough(d, 0), 0);
  ASSERT_TRUE(p.schema);
  EXPECT_NE(p.schema->SchemaText().find("\"maxItems\":12,\"minItems\":12"),
            std::string::npos);
  EXPECT_EQ(p.maxTokens, 40 * 12 + 60);
}

TEST(TitlesTest, ParseAnswers) {
  std::vector<Chapter> rough = {{0, "r1"}, {60, "r2"}, {120, "r3"}};
  auto got = ParseTitles("Sure! {\"titles\":[\"Intro\",\"Setup\",\"Setup\"]} Done", rough);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<Chapter>{{0, "Intro"}, {60, "Setup"}}));

  got = ParseTitles("```json\n{\"titles\":[\"1. A\", \"  \"]}\n```", rough);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (std::vector<Chapter>{{0, "A"}, {60, "r2"}, {120, "r3"}}));

  for (std::string bad : {"no JSON here", "{\"titles\":[]}", "{\"names\":[\"a\"]}",
                          "{\"titles\":[1]}", "[\"a\"]"}) {
    auto r = ParseTitles(bad, rough);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().Message().starts_with("no chapters in the answer: ")) << bad;
  }
}

}  // namespace
}  // namespace lumbra::transcript
