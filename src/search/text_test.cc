#include "search/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace lumbra::search {
namespace {

TEST(TextTest, NormalizeText) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case kCases[] = {
      {"", ""},
      {"Hello World", "hello world"},
      {"ＡＢＣ１２３", "abc123"},       // full-width forms
      {"ｶﾀｶﾅ", "カタカナ"},             // half-width katakana
      {"①②③ ㍻ ﬁle", "123 平成 file"},  // compatibility forms
      {"Cafe\u0301", "café"},           // composed
      {"ÀÉÎ ΣΑΣ Ж", "àéî σασ ж"},       // every script's lower case
      {"\u3000红色\u3000", " 红色 "},   // the ideographic space is a space
      {"Line\nbreak", "line\nbreak"},
      {"bad\xff", "bad\ufffd"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(NormalizeText(c.text), c.want) << c.text;
}

// A long text is normalised as a whole would be: characters that combine
// with the ones before them are never cut off from them.
TEST(TextTest, NormalizeLongText) {
  struct Case {
    std::string unit;  // repeated to two megabytes
    std::string want;  // what each repetition becomes
  };
  const Case kCases[] = {
      {"E\u0301", "é"},              // a letter and its accent
      {"\u1100\u1161\u11A8", "각"},  // Hangul jamo that join into a syllable
      {"a\u0302\u0323", "ậ"},        // two marks, reordered and joined
  };
  for (const auto& c : kCases) {
    std::string text;
    std::string want;
    while (text.size() < (size_t{1} << 21)) {
      text += c.unit;
      want += c.want;
    }
    EXPECT_TRUE(NormalizeText(text) == want) << c.unit;
  }
}

TEST(TextTest, IsCJK) {
  struct Case {
    char32_t r;
    bool want;
  };
  const Case kCases[] = {
      {U'a', false},         {U'1', false},
      {U'\u4E2D', true},  // 中
      {U'\u3042', true},     {U'\u30AB', true},
      {U'\uD55C', true},  // あ カ 한
      {U'\u1100', true},     {U'\u3005', true},
      {U'\U00020000', true},  // ᄀ 々 𠀀
      {U'\u3002', false},    {U'\uFF01', false},
      {U'\u30FC', false},  // 。 ！ ー
      {U'\u00E9', false},    {U'\u0E01', false},
      {U' ', false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsCJK(c.r), c.want) << std::hex << static_cast<uint32_t>(c.r);
  }
}

TEST(TextTest, SegmentBigrams) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case kCases[] = {
      {"", ""},
      {"红色花朵", " 红色 色花 花朵 朵 "},
      {"红", " 红 "},
      {"Red 红色", "red  红色 色 "},
      {"ab中文字", "ab 中文 文字 字 "},
      {"猫,狗", " 猫 , 狗 "},
      {"东京タワー",
       " 东京 京タ タワ ワ ー"},  // the long-vowel mark is no CJK letter
      {"한국어 text", " 한국 국어 어  text"},
      {"ＲＥＤ红", "red 红 "},
      {"plain words", "plain words"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(SegmentBigrams(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace lumbra::search
