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
