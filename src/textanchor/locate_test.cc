#include <gtest/gtest.h>

#include <string>

#include "textanchor/anchor.h"
#include "textanchor/text.h"

namespace lumbra::textanchor {
namespace {

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::optional<Range> Find(std::string_view text, const Anchor& a) {
  return NewText(std::string(text)).Locate(a.quote, a.prefix, a.suffix, a.start, a.end);
}

// The anchor of the n-th (from 0) occurrence of quote in text.
Anchor AnchorOf(std::string_view text, std::string_view quote, int n = 0) {
  size_t at = text.find(quote);
  for (int i = 0; i < n; ++i) at = text.find(quote, at + 1);
  EXPECT_NE(at, std::string_view::npos) << quote;
  return Make(text, static_cast<int64_t>(at), static_cast<int64_t>(at + quote.size()));
}

Range RangeOf(std::string_view text, std::string_view quote, int n = 0) {
  size_t at = text.find(quote);
  for (int i = 0; i < n; ++i) at = text.find(quote, at + 1);
  return Range{at, at + quote.size()};
}

TEST(LocateTest, UnchangedTextFindsEveryAnchor) {
  std::string text;
  const std::string_view kWords[] = {"the ", "cat ", "字字 ", "sat ", "😀 ", "on "};
  for (int i = 0; i < 3000; ++i) text += kWords[(i * 3 + i / 5) % 6];
  const Text t = NewText(text);
  // Every quote repeats many times; the stored position decides.
  for (size_t from = 0; from + 40 < text.size(); from += 373) {
    Anchor a = t.Make(static_cast<int64_t>(from), static_cast<int64_t>(from + 40));
    auto r = t.Locate(a.quote, a.prefix, a.suffix, a.start, a.end);
    ASSERT_TRUE(r.has_value()) << from;
    Range want{static_cast<size_t>(t.ByteAt(a.start)),
               static_cast<size_t>(t.ByteAt(a.start)) + a.quote.size()};
    ASSERT_EQ(*r, want) << from;
  }
}

TEST(LocateTest, RepeatedBlocksUseTheStoredPosition) {
  // Three identical blocks: every occurrence has the full context.
  const std::string block = Repeat("-", 40) + "mark" + Repeat("=", 40);
  const std::string text = block + block + block;
  for (int n = 0; n < 3; ++n) {
    Anchor a = AnchorOf(text, "mark", n);
    EXPECT_EQ(Find(text, a), RangeOf(text, "mark", n)) << n;
  }
}

TEST(LocateTest, ChangedText) {
  const std::string old_text =
      "Intro. The quick brown fox jumps over the lazy dog near the river bank today.";
  const std::string block = Repeat("x", 40) + " same words " + Repeat("y", 40);
  const std::string filler = Repeat("f", 200);
  struct Case {
    std::string name;
    std::string old_text, new_text;
    std::string quote;
    int occurrence;                    // of quote in old_text
    std::optional<std::string> found;  // text expected at the found range
    int found_occurrence;              // of `found` in new_text
  };
  const Case kCases[] = {
      {"words inserted before", old_text,
       "A fox said: " + old_text, "fox", 0, "fox", 1},
      {"words inserted after", old_text, old_text + " And a fox.", "fox", 0, "fox", 0},
      {"equal context, nearer to the stored start (second)", block + filler + block,
       "abc " + block + filler + block, "same", 1, "same", 1},
      {"equal context, nearer to the stored start (first)", block + filler + block,
       "abc " + block + filler + block, "same", 0, "same", 0},
      {"quote edited away, context kept", "The meeting is on Monday at the main office.",
       "The meeting is on Tuesday at the main office.", "Monday", 0, "Tuesday", 0},
      {"quote poorly placed elsewhere", "I like the red car very much, said she.",
       "I like the blue car very much, said she. A red herring.", "red", 0, "blue", 0},
      {"quote poorly placed, no context left", "I like the red car very much, said she.",
       "Nothing of it is left. A red herring.", "red", 0, "red", 0},
      {"quote gone, only white space between", "The meeting is on Monday at the office.",
       "The meeting is on \t at the office.", "Monday", 0, std::nullopt, 0},
      {"quote and context gone", "The meeting is on Monday at the office.",
       "Something else entirely.", "Monday", 0, std::nullopt, 0},
  };
  for (const auto& c : kCases) {
    Anchor a = AnchorOf(c.old_text, c.quote, c.occurrence);
    auto r = Find(c.new_text, a);
    if (!c.found) {
      EXPECT_EQ(r, std::nullopt) << c.name;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(*r, RangeOf(c.new_text, *c.found, c.found_occurrence)) << c.name;
  }
}

TEST(LocateTest, InsertionMovesPastANearerDecoy) {
  const std::string old_text = "Intro words. The fox jumps over the lazy dog.";
  const std::string new_text = "Some words, a fox, more words. " + old_text;
  Anchor a = AnchorOf(old_text, "fox");
  // The stored start now lies nearer to the decoy than to the real quote.
  size_t decoy = new_text.find("fox");
  size_t real = new_text.find("fox", decoy + 1);
  size_t c = static_cast<size_t>(a.start);
  ASSERT_LT(c - decoy, real - c);
  EXPECT_EQ(Find(new_text, a), (Range{real, real + 3}));
}

TEST(LocateTest, ContextNeededBetween) {
  // The quote is edited away; the text between the context is taken only
  // when more than five characters of context stand on each side.
  struct Case {
    std::string prefix, suffix;
    bool found;
  };
  const Case kCases[] = {
      {"123456", "abcdef", true},
      {"12345", "abcdef", false},
      {"123456", "abcde", false},
      {"字字字字字字", "éééééé", true},  // characters, not bytes
      {"字字字字字", "éééééé", false},
  };
  for (const auto& c : kCases) {
    const std::string new_text = "zz " + c.prefix + "NEW" + c.suffix + " zz";
    auto r = NewText(new_text).Locate("OLD", c.prefix, c.suffix, 3, 6);
    if (!c.found) {
      EXPECT_EQ(r, std::nullopt) << c.prefix << "|" << c.suffix;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.prefix << "|" << c.suffix;
    EXPECT_EQ(*r, RangeOf(new_text, "NEW")) << c.prefix << "|" << c.suffix;
  }
}

TEST(LocateTest, BetweenPrefersTheCandidateNearestTheStoredStart) {
  const std::string part = "before: X :after";
  const std::string text = part + Repeat(" ", 300) + part;
  const Text t = NewText(text);
  size_t second = text.rfind("X");
  struct Case {
    int64_t start;
    size_t want_from;
  };
  const Case kCases[] = {
      {0, 8},
      {static_cast<int64_t>(second), second},
      {static_cast<int64_t>(second) - 20, second},
      {1'000'000, 8},  // beyond the text: the earliest
  };
  for (const auto& c : kCases) {
    auto r = t.Locate("gone", "before: ", " :after", c.start, c.start + 4);
    ASSERT_TRUE(r.has_value()) << c.start;
    EXPECT_EQ(*r, (Range{c.want_from, c.want_from + 1})) << c.start;
  }
}

TEST(LocateTest, EmptyQuoteIsNeverFound) {
  const std::string text = "some text with context";
  Anchor a = Make(text, 5, 5);
  ASSERT_EQ(a.quote, "");
  EXPECT_EQ(Find(text, a), std::nullopt);
  EXPECT_EQ(NewText("").Locate("", "", "", 0, 0), std::nullopt);
}

TEST(LocateTest, StartBeyondTheTextTakesTheEarliestOfEqualScores) {
  const std::string text = "ab ab ab";
  auto r = NewText(text).Locate("ab", "", "", 1000, 1002);
  EXPECT_EQ(r, (Range{0, 2}));
  // Overlapping occurrences are seen: "aaa" holds "aa" at 0 and at 1.
  auto overlap = NewText("xaaay").Locate("aa", "a", "y", 99, 101);
  EXPECT_EQ(overlap, (Range{2, 4}));
}

TEST(LocateTest, LongMultibyteTextAfterAnInsertion) {
  std::string body;
  for (int i = 0; i < 2500; ++i) body += (i % 11 == 0) ? "。" : "文字";
  const std::string quote = "高亮的句子";
  const std::string old_text = body + quote + body;
  Anchor a = AnchorOf(old_text, quote);
  const std::string new_text = "新的开头。" + old_text;
  Range want = RangeOf(new_text, quote);
  const Text t = NewText(new_text);
  auto r = t.Locate(a.quote, a.prefix, a.suffix, a.start, a.end);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, want);
  // The fresh anchor of the found range holds the new position.
  Anchor fresh = t.Make(static_cast<int64_t>(r->from), static_cast<int64_t>(r->to));
  EXPECT_EQ(fresh.start, a.start + 5);
  EXPECT_EQ(fresh.quote, quote);
  EXPECT_EQ(t.Locate(fresh.quote, fresh.prefix, fresh.suffix, fresh.start, fresh.end), want);
}

TEST(LocateTest, SearchStopsAfter2000Occurrences) {
  // The only occurrence with the whole context is the 2101st: it is not seen,
  // and the earliest poorly placed one is taken. (Five characters of context
  // keep the search between the context out of it.)
  const std::string text = Repeat("q ", 2100) + "<<<<<q>>>>>";
  auto r = NewText(text).Locate("q", "<<<<<", ">>>>>", 1'000'000, 1'000'001);
  EXPECT_EQ(r, (Range{0, 1}));
  // Within the limit it is found.
  const std::string shorter = Repeat("q ", 1900) + "<<<<<q>>>>>";
  auto found = NewText(shorter).Locate("q", "<<<<<", ">>>>>", 1'000'000, 1'000'001);
  EXPECT_EQ(found, (Range{3805, 3806}));
}

}  // namespace
}  // namespace lumbra::textanchor
