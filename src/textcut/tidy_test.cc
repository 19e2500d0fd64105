#include "textcut/tidy.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbra::textcut {
namespace {

TEST(TidyTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case kCases[] = {
      {"empty", "", ""},
      {"only_space", " \t\r\n \n", ""},
      {"crlf_runs_and_spaces", "  a  b \r\n\r\n\r\n c\r\n\r\n", "a b\n\nc"},
      {"lone_cr", "a\rb\r\rc", "a\nb\n\nc"},
      {"cr_cr_lf", "a\r\r\nb", "a\n\nb"},
      {"leading_and_trailing_blank_lines", "\n\n  \nfirst\n \t \nsecond\n\n\n",
       "first\n\nsecond"},
      {"single_line_breaks_kept", "one\ntwo\nthree", "one\ntwo\nthree"},
      {"tabs_and_wide_spaces", "x\t\u3000y\u00a0\u2003z", "x y z"},
      {"no_break_at_zero_width_space", "a\u200bb", "a\u200bb"},
      {"invalid_bytes_kept", "a \xff  b", "a \xff b"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Tidy(c.text), c.want) << c.name;
}

}  // namespace
}  // namespace lumbra::textcut
