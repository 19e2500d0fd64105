#include "i18n/argindex.h"

#include <gtest/gtest.h>

namespace lumbra::i18n {
namespace {

template <typename... Args>
std::string F(std::string_view format, const Args&... args) {
  const core::FormatArg list[] = {core::FormatArg(args)...,
                                  core::FormatArg(false)};
  return FormatIndexed(format,
                       std::span<const core::FormatArg>(list, sizeof...(Args)));
}

TEST(FormatIndexedTest, ExplicitIndexes) {
  struct Case {
    std::string got, want;
  };
  const Case kCases[] = {
      {F("%[2]s, %[1]s", "a", "b"), "b, a"},
      // After an index the next verb takes the following argument.
      {F("%[2]d %d %[1]d", 1, 2, 3), "2 3 1"},
      {F("%[1]s %[1]q", "x"), "x \"x\""},
      // Flags, width and precision stay with their verb.
      {F("%-4[2]s|%.1[1]f|%05[3]d", 2.25, "ab", 7), "ab  |2.2|00007"},
      {F("%[2]s 的 %[1]s（%[3]d%%）", "p", "b", 50), "b 的 p（50%）"},
      {F("%[2]s %[1]s %s", "a", "b"), "b a b"},
      // Bad indexes are marked; the other verbs still print.
      {F("%[3]s %[1]s", "a", "b"), "%!s(BADINDEX) a"},
      {F("%[0]d", 1), "%!d(BADINDEX)"},
      {F("%[x]d", 1), "%!d(BADINDEX)"},
      // Past the last argument after an index: missing.
      {F("%[2]s %s", "a", "b"), "b %!s(MISSING)"},
      // Arguments left unused by an indexed format are not listed.
      {F("%[1]s", "a", "b"), "a"},
      // Without indexes: core's formatting, brackets in the text included.
      {F("[%s] %d", "x", 2), "[x] 2"},
      {F("%d", 1, 2), "1%!(EXTRA 2)"},
      {F("100%%"), "100%"},
      {F("[%d", 1), "[1"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want);
}

TEST(HasVerbTest, PercentPairsAreNotVerbs) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case kCases[] = {
      {"One item", false}, {"100%% done", false}, {"100%", false},
      {"%d items", true},  {"%%%d", true},        {"%[1]s", true},
      {"", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(HasVerb(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace lumbra::i18n
