#include "ziputil/entry_path.h"

#include <gtest/gtest.h>

#include <string_view>

namespace lumbra::ziputil {
namespace {

TEST(EntryPathTest, StaysInside) {
  struct Case {
    std::string_view path;
    bool want;
  };
  const Case kCases[] = {
      {"a.txt", true},
      {"a/b/c.txt", true},
      {"a/../b", true},
      {"./a", true},
      {".", true},
      {"..a", true},
      {"", false},
      {"..", false},
      {"../evil", false},
      {"a/../../evil", false},
      {"a/./../..", false},
      {"/etc/x", false},
      {"a\\b", false},
      {"..\\evil", false},
      {std::string_view("a\0b", 3), false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(StaysInside(c.path), c.want) << c.path;
  }
}

}  // namespace
}  // namespace lumbra::ziputil
