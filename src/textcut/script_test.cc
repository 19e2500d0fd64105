#include "textcut/script.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbra::textcut {
namespace {

std::string Repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(unit);
  return out;
}

TEST(ScriptTest, IsCJKRune) {
  struct Case {
    char32_t r;
    bool want;
  };
  const Case kCases[] = {
      {U'a', false},      {U'1', false},         {U'\u4E2D', true},  // 中
      {U'\u3042', true},  {U'\u30AB', true},     {U'\uD55C', true},  // あ カ 한
      {U'\u1100', true},  {U'\u0E01', false},    {U'\u3002', false},  // ᄀ ก 。
      {U'\uFF01', false}, {U'\U00020000', true}, {U'\u00E9', false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsCJKRune(c.r), c.want) << std::hex << static_cast<uint32_t>(c.r);
  }
}

TEST(ScriptTest, Unspaced) {
  struct Case {
    const char* name;
    std::string text;
    bool want;
  };
  const Case kCases[] = {
      {"empty", "", false},
      {"english", "Hello world, this is English.", false},
      {"chinese", "\u4eca\u5929\u5929\u6c14\u5f88\u597d\u3002", true},
      // 今日はGoogleで検索: 6 Japanese characters against 6 Latin letters.
      {"japanese_with_english", "\u4eca\u65e5\u306fGoogle\u3067\u691c\u7d22",
       true},
      // Two Han characters are a third of six letters, not of seven.
      {"third_exactly", "\u65e5\u672c abcdef", true},
      {"below_a_third", "\u65e5\u672c abcdefg", false},
      {"thai", "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22", true},
      {"korean_has_spaces", "\ud55c\uad6d\uc5b4 \ubb38\uc7a5", false},
      {"digits_and_one_han", "2024 \u5e74", true},
      // Only the first 4000 bytes count: 1000 Han characters (3000 bytes)
      // against the 1001 letters that begin by byte 4000, not all 4000.
      {"window", Repeat("\u6587", 1000) + Repeat("a", 4000), true},
      // Han characters past the first 4000 bytes are not seen.
      {"han_after_window", Repeat("a", 4001) + Repeat("\u6587", 2000), false},
  };
  for (const auto& c : kCases) EXPECT_EQ(Unspaced(c.text), c.want) << c.name;
}

TEST(ScriptTest, MostlyCJK) {
  struct Case {
    const char* name;
    std::string text;
    int k;
    bool want;
  };
  const Case kCases[] = {
      {"two_han_four_latin", "\u4e2d\u6587abcd", 2, true},
      {"two_han_five_latin", "\u4e2d\u6587abcde", 2, false},
      {"larger_k", "\u4e2d\u6587abcde", 3, true},
      {"no_cjk", "abc", 4, false},
      {"empty", "", 2, false},
      {"only_cjk", "\u4e2d", 2, true},
      {"hangul", "\ud55c\uad6d abc", 2, true},
      {"kana", "\u3072\u3089\u304c\u306a abcdefghijkl", 3, true},
      {"thai_is_not_cjk", "\u0e20\u0e32\u0e29\u0e32", 2, false},
      {"punctuation_not_counted", "\u4e2d\u3002!!!???...", 2, true},
      // Every character counts, however long the text.
      {"whole_text", Repeat("\u4e2d", 10) + Repeat("a", 5000), 4, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MostlyCJK(c.text, c.k), c.want) << c.name;
  }
}

}  // namespace
}  // namespace lumbra::textcut
