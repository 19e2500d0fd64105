#include "transcript/export.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbra::transcript {
namespace {

Doc Of(std::vector<Cue> cues) { return Doc{.Cues = std::move(cues)}; }

TEST(ExportTest, SubRipAndWebVTT) {
  Doc d = Of({{1.0, 1.0, "Hello."}, {2, 2.5, "  "}, {3725.5, 3726, "a < b --> c & d"},
              {-3, 0.5, "early"}});
  EXPECT_EQ(Export(d, "srt", "", {}),
            "1\n00:00:01,000 --> 00:00:01,200\nHello.\n\n"
            "2\n01:02:05,500 --> 01:02:06,000\na < b --> c & d\n\n"
            "3\n00:00:00,000 --> 00:00:00,500\nearly\n\n");
  EXPECT_EQ(Export(d, "vtt", "", {}),
            "WEBVTT\n\n"
            "00:00:01.000 --> 00:00:01.200\nHello.\n\n"
            "01:02:05.500 --> 01:02:06.000\na &lt; b → c &amp; d\n\n"
            "00:00:00.000 --> 00:00:00.500\nearly\n\n");
  EXPECT_EQ(Export(Doc{}, "srt", "", {}), "");
  EXPECT_EQ(Export(Of({{360000, 360001, "x"}}), "srt", "", {}),
            "1\n100:00:00,000 --> 100:00:01,000\nx\n\n");
}

TEST(ExportTest, WrapsLongCues) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  std::string half(29, 'a');
  const Case kCases[] = {
      {"blank in the middle", half + " " + std::string(30, 'b'),
       half + "\n" + std::string(30, 'b')},
      {"no break in English", std::string(60, 'x'), std::string(60, 'x')},
      {"CJK at the middle", "一二三四五六七八九十一二三四五六七八九十",
       "一二三四五六七八九十\n一二三四五六七八九十"},
      {"soft break", "一二三四五六七，八九十一二三四五六七八九十",
       "一二三四五六七，\n八九十一二三四五六七八九十"},
      {"short", "  fits  ", "fits"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Export(Of({{0, 1, c.text}}), "srt", "", {}),
              "1\n00:00:00,000 --> 00:00:01,000\n" + c.want + "\n\n");
  }
}

TEST(ExportTest, PlainTextByChapter) {
  Doc d = Of({{0, 1, "Before."}, {5, 6, "One."}, {7, 8, "Two."}, {10, 11, "Three."}});
  std::vector<library::Chapter> ch = {{4.96, "First"}, {9, "Second"}, {8.5, "Empty"},
                                      {50, "Never"}};
  // Chapters are taken in their order: "Second" and "Empty" both open before
  // the cue at 10 s, so "Second" is a title without lines.
  EXPECT_EQ(Export(d, "txt", "ignored", ch),
            "Before.\n\nFirst\nOne. Two.\n\nSecond\n\n\nEmpty\nThree.\n");
  EXPECT_EQ(Export(d, "pdf", "", {}), "Before. One. Two. Three.\n");
  EXPECT_EQ(Export(Doc{}, "txt", "", {}), "");
  Doc zh = Of({{0, 1, "你好。"}, {1, 2, "世界。"}, {2, 3, "Hello"}});
  EXPECT_EQ(Export(zh, "txt", "", {}), "你好。世界。 Hello\n");
}

TEST(ExportTest, Markdown) {
  Doc d = Of({{3, 4, "a*b_c"}, {62, 63, ""}, {3700, 3701, "<tag> #1 [x]"}});
  std::vector<library::Chapter> ch = {{60, "Part \\two"}};
  EXPECT_EQ(Export(d, "md", "My_title", ch),
            "# My\\_title\n\n"
            "**[0:03]** a\\*b\\_c  \n\n"
            "## [1:00] Part \\\\two\n\n"
            "**[1:02]**   \n"
            "**[1:01:40]** &lt;tag> \\#1 \\[x\\]  \n");
  EXPECT_EQ(Export(Doc{}, "md", "", {}), "\n");
}

TEST(ExportTest, Formats) {
  EXPECT_EQ(Ext("srt"), ".srt");
  EXPECT_TRUE(Subtitles("vtt"));
  EXPECT_TRUE(Subtitles("srt"));
  EXPECT_FALSE(Subtitles("md"));
}

}  // namespace
}  // namespace lumbra::transcript
