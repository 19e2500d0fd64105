#include "textanchor/anchor.h"

#include <gtest/gtest.h>

#include <string>

#include "textanchor/text.h"

namespace lumbra::textanchor {
namespace {

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(MakeTest, Cases) {
  const std::string wide = Repeat("é", 6);  // twelve bytes, six characters
  const std::string long_text = Repeat("字", 40) + "QUOTE" + Repeat("ü", 40);
  struct Case {
    std::string name;
    std::string text;
    int64_t from, to;
    Anchor want;
  };
  const Case kCases[] = {
      {"snaps to character starts", wide, 3, 7, {"éé", "é", "ééé", 1, 3}},
      {"reverse order", wide, 7, 3, {"éé", "é", "ééé", 1, 3}},
      {"at the very start", "hello world", 0, 5, {"hello", "", " world", 0, 5}},
      {"at the very end", "hello world", 6, 11, {"world", "hello ", "", 6, 11}},
      {"offsets clamped", "hello", -10, 99, {"hello", "", "", 0, 5}},
      {"empty selection", "hello", 2, 2, {"", "he", "llo", 2, 2}},
      {"empty text", "", 0, 5, {"", "", "", 0, 0}},
      {"context cut to 32 characters", long_text, 120, 125,
       {"QUOTE", Repeat("字", 32), Repeat("ü", 32), 40, 45}},
      {"four-byte characters", "a😀b😀c", 1, 6, {"😀b", "a", "😀c", 1, 3}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Make(c.text, c.from, c.to), c.want) << c.name;
    EXPECT_EQ(NewText(c.text).Make(c.from, c.to), c.want) << c.name;
  }
}

// The marked form counts characters like the plain one, also across marks and
// with characters of every width.
TEST(MakeTest, MarkedTextAgrees) {
  std::string text;
  const std::string_view kChars[] = {"a", "é", "字", "😀", " "};
  for (int i = 0; i < 5000; ++i) text += kChars[(i * 7 + i / 3) % 5];
  const Text marked = NewText(text);
  const int64_t size = static_cast<int64_t>(text.size());
  for (int64_t from = -1; from <= size + 1; from += 97) {
    for (int64_t to : {from, from + 1, from + 50, from + 3000, size + 5}) {
      ASSERT_EQ(marked.Make(from, to), Make(text, from, to)) << from << ".." << to;
    }
  }
}

}  // namespace
}  // namespace lumbra::textanchor
