#include "textcut/cut.h"

#include <gtest/gtest.h>

#include <string>

#include "core/utf8.h"

namespace lumbra::textcut {
namespace {

std::string Repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(unit);
  return out;
}

// 30 Han characters without punctuation.
const std::string kHan30 = Repeat("文字", 15);
// A family emoji: four people joined by three zero-width joiners (7 code
// points).
const std::string kFamily =
    "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";

struct Case {
  const char* name;
  std::string text;
  int unspaced_limit;
  int limit;
  std::string want;
};

const Case kCases[] = {
    // Within the limit, or a limit of 1 or less: only trimmed.
    {"short", "  short text \n", 10, 48, "short text"},
    {"exactly_limit", "abcdefghij", 10, 10, "abcdefghij"},
    {"limit_one", "  a long text that is not cut  ", 1, 1,
     "a long text that is not cut"},
    {"limit_zero", "a long text that is not cut", 0, 0,
     "a long text that is not cut"},
    // A sentence that ends in the second half is kept without an ellipsis.
    {"sentence_end_at_30",
     "The old cat slept on the rugs. Then the dog came in and barked at the "
     "cat loudly, which woke everyone up",
     24, 48, "The old cat slept on the rugs."},
    {"dot_before_bracket_ends_sentence", "(See note.) And more words", 8, 16,
     "(See note."},
    {"decimal_dot_goes_on", "Costs 3.50 dollars today", 6, 12,
     "Costs 3.50\u2026"},
    {"question_mark", "Who is there? Nobody at all, it seems", 10, 20,
     "Who is there?"},
    {"sentence_end_in_first_half_ignored",
     "Yes. Then a long run of words without any end", 10, 20,
     "Yes. Then a long\u2026"},
    // Without a sentence end: the last space in the second half.
    {"last_space",
     "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo", 24,
     48, "alpha bravo charlie delta echo foxtrot golf\u2026"},
    {"long_word_cut_inside", Repeat("a", 60), 24, 48,
     Repeat("a", 47) + "\u2026"},
    {"walk_back_to_word_start", "abcdefghijkl/mnopqrstuvwxyz", 10, 20,
     "abcdefghijkl\u2026"},
    {"trailing_comma_dropped", "Apples, pears, plums, cherries and more fruit",
     10, 26, "Apples, pears, plums\u2026"},
    {"trailing_quote_kept", "He said \"stop\" and walked to the door", 10, 18,
     "He said \"stop\"\u2026"},
    // Unspaced text uses its own limit and is never cut at spaces.
    {"han_23_plus_ellipsis", kHan30, 24, 48,
     kHan30.substr(0, 23 * 3) + "\u2026"},
    {"han_full_stop_in_second_half",
     Repeat("文", 15) + "\u3002" + Repeat("字", 14), 24, 48,
     Repeat("文", 15) + "\u3002"},
    {"han_full_stop_in_first_half_ignored",
     Repeat("文", 10) + "\u3002" + Repeat("字", 19), 24, 48,
     Repeat("文", 10) + "\u3002" + Repeat("字", 12) + "\u2026"},
    {"han_comma_dropped",
     "\u4ed6\u8bf4\u4e86\u4e00\u53e5\u4f60\u597d\u554a\uff0c\u7136\u540e\u79bb"
     "\u5f00\u4e86\u623f\u95f4",
     10, 48, "\u4ed6\u8bf4\u4e86\u4e00\u53e5\u4f60\u597d\u554a\u2026"},
    {"han_corner_bracket_kept",
     "\u4ed6\u8bf4\u4e86\u4e00\u53e5\u300c\u4f60\u597d\u300d\u7136\u540e\u79bb"
     "\u5f00\u4e86\u623f\u95f4",
     10, 48, "\u4ed6\u8bf4\u4e86\u4e00\u53e5\u300c\u4f60\u597d\u300d\u2026"},
    // Grapheme clusters stay whole at the cut.
    {"combining_mark_stays_with_letter", "abcdefghe\u0301xyz more words", 10,
     10, "abcdefgh\u2026"},
    {"thai_vowel_marks", Repeat("\u0e01\u0e34", 20), 10, 48,
     Repeat("\u0e01\u0e34", 4) + "\u2026"},
    {"zwj_emoji_sequence", "abcdefghij" + kFamily + " more words", 10, 14,
     "abcdefghij\u2026"},
    {"skin_tone_modifier", "abcdefgh\U0001F44D\U0001F3FD and more", 10, 10,
     "abcdefgh\u2026"},
    {"flag_split", "abcdefgh\U0001F1EF\U0001F1F5 more", 10, 10,
     "abcdefgh\u2026"},
    {"flag_pair", "abcdefg\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7 more", 10,
     10, "abcdefg\U0001F1EF\U0001F1F5\u2026"},
};

TEST(CutTest, Cases) {
  for (const auto& c : kCases) {
    std::string got = Cut(c.text, c.unspaced_limit, c.limit);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Whatever the text, the result is valid UTF-8 of at most the limit's number
// of characters.
TEST(CutTest, NeverLongerThanLimit) {
  const std::string kTexts[] = {
      Repeat("word ", 40),
      Repeat("\u6587", 100),
      Repeat("e\u0301", 50),
      Repeat(kFamily, 10),
      Repeat("a.b!c?", 30),
      Repeat(", ", 50) + "x",
      std::string("abc\xff\xfe def ghi jkl mno pqr stu vwx yz"),
  };
  for (const auto& text : kTexts) {
    for (int limit = 2; limit <= 40; ++limit) {
      std::string got = Cut(text, limit, limit);
      EXPECT_LE(core::RuneCount(got), static_cast<size_t>(limit))
          << text << " limit " << limit;
      EXPECT_TRUE(core::ValidUTF8(got)) << text << " limit " << limit;
    }
  }
}

}  // namespace
}  // namespace lumbra::textcut
