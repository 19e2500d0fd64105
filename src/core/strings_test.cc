#include "core/strings.h"

#include <gtest/gtest.h>

namespace lumbra::core {
namespace {

TEST(StringsTest, TrimSpaceUnicode) {
  struct Case {
    std::string_view in, want;
  };
  const Case kCases[] = {
      {"  a b \t\n", "a b"},
      {"\u3000中文\u00a0", "中文"},
      {"\u2003x\u2028", "x"},
      {"", ""},
      {" \u3000 ", ""},
      {"\xff a \xff", "\xff a \xff"},  // stray bytes are not space
      {"é ", "é"},
  };
  for (const auto& c : kCases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(StringsTest, TrimASCII) {
  struct Case {
    std::string_view in, want;
  };
  const Case kCases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {" \ta b\r\n", "a b"},
      {"x", "x"},
      {"\n x \n y \n", "x \n y"},  // inner white space stays
      // Only ASCII white space goes: NBSP, U+3000 and U+2028 are text here.
      {"\u00a0a\u00a0", "\u00a0a\u00a0"},
      {" \u3000中文\u2028 ", "\u3000中文\u2028"},
      {std::string_view("\0a\0", 3), std::string_view("\0a\0", 3)},
      {"\x85" "a", "\x85" "a"},  // a stray byte: U+0085 without its lead
  };
  for (const auto& c : kCases) EXPECT_EQ(TrimASCII(c.in), c.want) << c.in;
}

TEST(StringsTest, Fields) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(Fields("  a  bb\u3000c "), (V{"a", "bb", "c"}));
  EXPECT_EQ(Fields(" \t "), V{});
  EXPECT_EQ(Fields("one"), V{"one"});
}

TEST(StringsTest, FoldAndLower) {
  EXPECT_TRUE(EqualFoldASCII("JobID", "jobid"));
  EXPECT_FALSE(EqualFoldASCII("a", "ab"));
  EXPECT_EQ(ToLowerASCII("MiXeD 中"), "mixed 中");
}

}  // namespace
}  // namespace lumbra::core
