#include "transcript/doc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumbra::transcript {
namespace {

using engine::protocol::Segment;
using engine::protocol::Word;

std::vector<std::string> Texts(const std::vector<Cue>& cues) {
  std::vector<std::string> out;
  for (const auto& c : cues) out.push_back(c.Text);
  return out;
}

TEST(SplitTest, SentenceBreaks) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"Dr. Smith arrived. He sat down.", {"Dr. Smith arrived.", "He sat down."}},
      {"Bring tools, e.g. hammers. Then go.", {"Bring tools, e.g. hammers.", "Then go."}},
      {"Meet J. Doe at noon today. He waits there.",
       {"Meet J. Doe at noon today.", "He waits there."}},
      // A full stop followed directly by a quotation mark makes no break.
      {"He said \"It ended.\" and they all went home.",
       {"He said \"It ended.\" and they all went home."}},
      {"这是第一句话结束了。”好的我们继续往下说吧朋友们",
       {"这是第一句话结束了。”", "好的我们继续往下说吧朋友们"}},
      // A short first piece joins the next sentence.
      {"Yes! We will be there tomorrow.", {"Yes! We will be there tomorrow."}},
      {"   ", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Texts(Split({{0, 10, c.text}})), c.want);
  }
}

TEST(SplitTest, TimeIsSharedByCodePoints) {
  auto cues = Split({{10, 20, "  One two three. Four five six. "}});
  EXPECT_EQ(cues, (std::vector<Cue>{{10.0, 14.828, "One two three."},
                                    {14.828, 20.0, "Four five six."}}));
}

TEST(SplitTest, LongSentencesAreCutAtCommasOrBlanks) {
  // 200 code points of five-letter words without punctuation: the cut falls
  // after the last blank at or before position 83.
  std::string words;
  while (words.size() < 200) words += "abcde ";
  words.resize(200);
  auto cues = Split({{0, 100, words}});
  ASSERT_GE(cues.size(), 3u);
  EXPECT_EQ(cues[0].Text, words.substr(0, 83));  // cut after the blank at 83

  // A comma anywhere in 29..83 wins over every blank.
  std::string with_comma = words;
  with_comma[40] = ',';
  cues = Split({{0, 100, with_comma}});
  EXPECT_EQ(cues[0].Text, with_comma.substr(0, 41));

  // No comma or blank: the hard cut at the limit.
  cues = Split({{0, 100, std::string(100, 'x')}});
  EXPECT_EQ(Texts(cues), (std::vector<std::string>{std::string(84, 'x'),
                                                   std::string(16, 'x')}));
}

TEST(DocTest, StoredAndReadBack) {
  Doc d{.Lang = "en",
        .Cues = {{0, 2.5, "Hello you."}, {2.5, 4.25, "Bye."}},
        .ModelFP = "whisper@1"};
  auto t = d.Stored();
  EXPECT_EQ(t.Kind, "transcript");
  EXPECT_EQ(t.Content, "Hello you.\nBye.");
  EXPECT_EQ(t.Segments, "[[0,0,2.5],[2.5,11,4.25]]");
  EXPECT_EQ(Doc::FromText(t, 0), d);
}

TEST(DocTest, StoredFlattensLinesAndCountsCodePoints) {
  Doc d{.Cues = {{0.0004, 1.0006, " Grüße\nan alle "}, {1, 2, ""}, {2, 3, "ok"}}};
  auto t = d.Stored();
  EXPECT_EQ(t.Content, "Grüße an alle\n\nok");
  EXPECT_EQ(t.Segments, "[[0,0,1.001],[1,14,2],[2,15,3]]");
}

TEST(DocTest, FromTextCases) {
  struct Case {
    const char* name;
    std::string content, segments;
    double duration;
    std::vector<Cue> want;
  };
  const Case kCases[] = {
      {"blank", "  \n ", "[[0,0,1]]", 10, {}},
      {"last end from the duration", "a\nb", "[[0,0,1],[1,2,1]]", 9,
       {{0, 1, "a"}, {1, 9, "b"}}},
      {"last end 30 s on", "a\nb", "[[0,0,1],[5,2,5]]", 3, {{0, 1, "a"}, {5, 35, "b"}}},
      {"open end takes the next start", "a\nb", "[[0,0,0],[4,2,6]]", 0,
       {{0, 4, "a"}, {4, 6, "b"}}},
      {"short entries", "a\nb", "[[],[3]]", 10, {{0, 3, "a"}, {3, 10, "b"}}},
      {"by offsets", "Hello there. Bye now.", "[[0,0,2],[2,13,4]]", 10,
       {{0, 2, "Hello there."}, {2, 4, "Bye now."}}},
      {"offsets held in range", "abc\ndef\nghi", "[[0,-5,1],[1,4],[2,99,3],[9]]", 10,
       {{0, 1, "abc"}, {1, 10, "def\nghi"}}},
      {"unreadable segments", "whole text", "{oops", 0, {{0, 1, "whole text"}}},
      {"no segments", "whole text", "[]", 42, {{0, 42, "whole text"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    library::Text t{.Kind = "transcript", .Content = c.content, .Segments = c.segments};
    EXPECT_EQ(Doc::FromText(t, c.duration).Cues, c.want);
  }
}

TEST(DocTest, EditedMarksTheUser) {
  Doc d{.Cues = {{0, 1, "a"}, {1, 2, "b"}}, .ModelFP = "m1+al1"};
  Doc e = d.Edited(1, "  new \t  text\n ");
  EXPECT_EQ(e.Cues[1].Text, "new text");
  EXPECT_EQ(e.ModelFP, "user+al1");
  EXPECT_TRUE(e.ByUser());
  EXPECT_TRUE(e.Aligned());
  EXPECT_EQ(d.Cues[1].Text, "b");  // the original is unchanged
  EXPECT_EQ(d.Edited(2, "x"), d);
  Doc machine{.Cues = {{0, 1, "a"}}, .ModelFP = "m1"};
  EXPECT_EQ(machine.Edited(0, "b").ModelFP, "user");
}

TEST(DocTest, Flags) {
  struct Case {
    std::string fp;
    bool cues, by_user, aligned;
  };
  const Case kCases[] = {
      {"", true, true, false},       {"", false, false, false},
      {"user", true, true, false},   {"m1+al1", true, false, true},
      {"user+al1", true, true, true}, {"m1", true, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fp);
    Doc d{.ModelFP = c.fp};
    if (c.cues) d.Cues = {{0, 1, "x"}};
    EXPECT_EQ(d.ByUser(), c.by_user);
    EXPECT_EQ(d.Aligned(), c.aligned);
  }
  EXPECT_TRUE(Doc{}.Empty());
  Doc blank{.Cues = {{0, 1, " "}, {1, 2, ""}}};
  EXPECT_TRUE(blank.Empty());
  blank.Cues[1].Text = "a";
  EXPECT_FALSE(blank.Empty());
}

TEST(DocTest, FindAtTextDuration) {
  Doc d{.Cues = {{1, 2, "Hello World"}, {3, 4, "world peace"}, {5, 6, "ÄPFEL"}}};
  EXPECT_EQ(d.Find(" WORLD "), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(d.Find("äpf"), (std::vector<size_t>{2}));
  EXPECT_TRUE(d.Find("  ").empty());
  EXPECT_EQ(d.At(0.9), -1);
  EXPECT_EQ(d.At(0.96), 0);  // 0.04 s before the start
  EXPECT_EQ(d.At(2.99), 1);
  EXPECT_EQ(d.At(100), 2);
  EXPECT_EQ(d.Text(), "Hello World\nworld peace\nÄPFEL");
  EXPECT_EQ(d.Duration(), 6);
  EXPECT_EQ(Doc{}.Duration(), 0);
}

TEST(DocTest, ResplitOnlyMachineLines) {
  std::string long_line = "One two three four five six seven eight nine ten, eleven "
                          "twelve thirteen fourteen fifteen sixteen seventeen";
  Doc d{.Cues = {{0, 10, long_line}, {10, 11, "Short."}}, .ModelFP = "m1"};
  Doc r = d.Resplit();
  ASSERT_EQ(r.Cues.size(), 3u);
  EXPECT_EQ(r.Cues[0].Start, 0);
  EXPECT_EQ(r.Cues[1].End, 10);
  EXPECT_EQ(r.Cues[2], d.Cues[1]);
  EXPECT_EQ(r.ModelFP, "m1");
  for (std::string fp : {"", "user", "user+al1"}) {
    Doc u = d;
    u.ModelFP = fp;
    EXPECT_EQ(u.Resplit(), u);
  }
  Doc fits{.Cues = {{0, 1, "Fine."}}, .ModelFP = "m1"};
  EXPECT_EQ(fits.Resplit(), fits);
}

TEST(AlignTest, Windows) {
  Doc d{.Cues = {{0, 10, "a"}, {10, 20, "b"}, {20, 31, "c"}}};
  auto w = d.AlignWindows();
  EXPECT_EQ(w, (std::vector<AlignWindow>{{0, 2, 0, 20.25, "a b"},
                                         {2, 3, 19.75, 11.5, "c"}}));
  // A gap of more than 2 s closes the window; blank windows are dropped;
  // CJK lines join without blanks.
  Doc g{.Cues = {{1, 2, "你好"}, {2, 3, "世界"}, {5.5, 6, " "}, {9, 10, "x"}}};
  EXPECT_EQ(g.AlignWindows(), (std::vector<AlignWindow>{{0, 2, 0.75, 2.5, "你好世界"},
                                                        {3, 4, 8.75, 1.5, "x"}}));
}

TEST(AlignTest, ApplyWords) {
  Doc d{.Cues = {{0, 5, "Hello there,"}, {5, 9, "general Kenobi!"}, {9, 12, "Zzz"}},
        .ModelFP = "m1"};
  auto windows = d.AlignWindows();
  ASSERT_EQ(windows.size(), 1u);
  std::vector<Word> words = {{"hello", 0.5, 0.9},  {"there", 1.0, 1.4},
                             {"general", 1.5, 2.0}, {"kenobi", 2.1, 2.6004}};
  EXPECT_EQ(d.ApplyWords(windows[0], words), 2);
  EXPECT_EQ(d.Cues, (std::vector<Cue>{{0.5, 1.4, "Hello there,"},
                                      {1.5, 2.6, "general Kenobi!"},
                                      {9, 12, "Zzz"}}));
}

TEST(AlignTest, PartialMatchesAndTidy) {
  // The aligner heard only "there": the first cue takes that word's times.
  // The second matched nothing and keeps its times; the third overlaps the
  // second after timing and pulls its end back.
  Doc d{.Cues = {{0, 3, "oh there"}, {3, 6, "qqq"}, {6, 9, "yes"}}};
  AlignWindow all{0, 3, 0, 9, ""};
  std::vector<Word> words = {{"there", 1, 1.1}, {"yes", 5, 5.05}};
  EXPECT_EQ(d.ApplyWords(all, words), 2);
  EXPECT_EQ(d.Cues, (std::vector<Cue>{{1, 1.2, "oh there"}, {3, 5, "qqq"}, {5, 5.2, "yes"}}));
}

}  // namespace
}  // namespace lumbra::transcript
