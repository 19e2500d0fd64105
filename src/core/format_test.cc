#include "core/format.h"

#include <gtest/gtest.h>

namespace lumbra::core {
namespace {

TEST(SprintfTest, Verbs) {
  Error err("disk full");
  struct Case {
    std::string got, want;
  };
  const Case kCases[] = {
      {Sprintf("%s has %d items", "Trip", 3), "Trip has 3 items"},
      {Sprintf("%q", "a \"b\"\n"), R"("a \"b\"\n")"},
      {Sprintf("%v|%v|%v", true, 42u, 1.5), "true|42|1.5"},
      {Sprintf("%v", 1234567.0), "1.234567e+06"},
      {Sprintf("%v", 0.00001), "1e-05"},
      {Sprintf("%v", 100.0), "100"},
      {Sprintf("%.1f%%", 99.95), "100.0%"},
      {Sprintf("%.2f", 2.5), "2.50"},
      {Sprintf("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
      {Sprintf("%x %X %#x", 255, 255, 255), "ff FF 0xff"},
      {Sprintf("%c", 0x4e2d), "中"},
      {Sprintf("%.2s", "中文字"), "中文"},
      {Sprintf("save: %v", err), "save: disk full"},
      {Sprintf("%d", int64_t{-9223372036854775807LL - 1}), "-9223372036854775808"},
      {Sprintf("%d %d", 1), "1 %!d(MISSING)"},
      {Sprintf("%d", 1, 2), "1%!(EXTRA 2)"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%8.3f|", 3.14159), "   3.142|"},
      {Sprintf("%e", 123456.0), "1.234560e+05"},
      // Figures too large to honour are ignored instead of overflowing.
      {Sprintf("%9999999999s|", "ab"), "ab|"},
      {Sprintf("%.99999999999s|", "ab"), "|"},
      {Sprintf("%1000001d|", 7), "7|"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want);
}

TEST(QuoteTest, EscapesLikeGo) {
  struct Case {
    std::string_view in, want;
  };
  const Case kCases[] = {
      {"plain", R"("plain")"},
      {"tab\there", R"("tab\there")"},
      {"back\\slash", R"("back\\slash")"},
      {"\x01\x7f", R"("\x01\x7f")"},
      {"中文", "\"中文\""},
      {"\xff", R"("\xff")"},
      {"\u2028", R"("\u2028")"},
      {"\U0001F600", "\"\U0001F600\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(ErrorfTest, WrapsTheWVerbArgument) {
  Error base = Wrap(ErrNotFound, "item 01AB");
  Error e = Errorf("library %s: %w", "Trip", base);
  EXPECT_EQ(e.Message(), "library Trip: item 01AB: not found");
  EXPECT_TRUE(Is(e, ErrNotFound));
  Error plain = Errorf("no cause %v", base);
  EXPECT_EQ(plain.Message(), "no cause item 01AB: not found");
  EXPECT_FALSE(Is(plain, ErrNotFound));
}

TEST(FormatFloatTest, JSONNumbers) {
  struct Case {
    double v;
    std::string want;
  };
  const Case kCases[] = {
      {1.0, "1"},          {0.1, "0.1"},        {-2.5, "-2.5"},
      {1e20, "100000000000000000000"},          {1e21, "1e+21"},
      {0.000001, "0.000001"},                   {0.0000001, "1e-7"},
      {123456789.125, "123456789.125"},         {0.0, "0"},
      {1.0 / 3, "0.3333333333333333"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FormatJSONNumber(c.v), c.want) << c.v;
}

}  // namespace
}  // namespace lumbra::core
