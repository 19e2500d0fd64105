#include "textanchor/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"

namespace lumbra::textanchor {
namespace {

TEST(TextTest, EmptyText) {
  const Text t = NewText("");
  EXPECT_EQ(t.ByteAt(0), 0);
  EXPECT_EQ(t.ByteAt(1), -1);
  EXPECT_EQ(t.ByteAt(-1), -1);
  EXPECT_EQ(t.Runes(0), 0);
  EXPECT_EQ(t.Runes(10), 0);
}

TEST(TextTest, PositionsAndOffsets) {
  struct Case {
    std::string name;
    int chars;
  };
  const Case kCases[] = {
      {"one character", 1},          {"just under a mark", 1023}, {"exactly one mark", 1024},
      {"just past a mark", 1025},    {"several marks", 3 * 1024 + 17},
  };
  const std::string_view kChars[] = {"a", "é", "字", "😀"};
  for (const auto& c : kCases) {
    std::string text;
    std::vector<int64_t> starts;  // byte offset of each character
    for (int i = 0; i < c.chars; ++i) {
      starts.push_back(static_cast<int64_t>(text.size()));
      text += kChars[(i * 5 + i / 7) % 4];
    }
    const Text t = NewText(text);
    const int64_t len = static_cast<int64_t>(text.size());
    for (int i = 0; i < c.chars; ++i) {
      ASSERT_EQ(t.ByteAt(i), starts[i]) << c.name << " position " << i;
      ASSERT_EQ(t.Runes(starts[i]), i) << c.name << " offset " << starts[i];
    }
    // Just past the last character is the text's length; one further is -1.
    EXPECT_EQ(t.ByteAt(c.chars), len) << c.name;
    EXPECT_EQ(t.ByteAt(c.chars + 1), -1) << c.name;
    EXPECT_EQ(t.ByteAt(c.chars + 5000), -1) << c.name;
    EXPECT_EQ(t.ByteAt(INT64_MAX), -1) << c.name;
    EXPECT_EQ(t.ByteAt(-1), -1) << c.name;
    EXPECT_EQ(t.Runes(len), c.chars) << c.name;
    EXPECT_EQ(t.Runes(len + 10), c.chars) << c.name;
    EXPECT_EQ(t.Runes(-3), 0) << c.name;
  }
}

TEST(TextTest, InvalidBytesCountAsCharacters) {
  const std::string text = "a\xff\xfe" "b";
  const Text t = NewText(text);
  EXPECT_EQ(t.ByteAt(3), 3);
  EXPECT_EQ(t.ByteAt(4), 4);
  EXPECT_EQ(t.Runes(4), static_cast<int64_t>(core::RuneCount(text)));
}

}  // namespace
}  // namespace lumbra::textanchor
