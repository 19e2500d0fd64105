#include "humanize/sizes.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumbra::humanize {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(BytesTest, DecimalUnitsAndTheirBoundaries) {
  struct Case {
    int64_t n;
    std::string_view want;
  };
  const Case kCases[] = {
      {kMin, "0 B"},
      {-1, "0 B"},
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1 KB"},
      {1499, "1 KB"},
      {1500, "2 KB"},
      // Rounded, not promoted to MB.
      {999999, "1000 KB"},
      {1000000, "1.0 MB"},
      {1500000, "1.5 MB"},
      {999999999, "1000.0 MB"},
      {1000000000, "1.0 GB"},
      {2500000000, "2.5 GB"},
      {kMax, "9223372036.9 GB"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Bytes(c.n), c.want) << c.n;
}

TEST(ApproxBytesTest, WholeMegabytesThenGigabytes) {
  struct Case {
    int64_t n;
    std::string_view want;
  };
  const Case kCases[] = {
      {kMin, ""},
      {0, ""},
      {1, "≈ 0 MB"},
      {400000, "≈ 0 MB"},
      {500000, "≈ 1 MB"},
      {2500000, "≈ 3 MB"},
      {999999999, "≈ 1000 MB"},
      {1000000000, "≈ 1 GB"},
      {2000000000, "≈ 2 GB"},
      {2500000000, "≈ 2.5 GB"},
      {2960000000, "≈ 3 GB"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ApproxBytes(c.n), c.want) << c.n;
}

TEST(CountTest, PlainDigitsThenSuffixes) {
  struct Case {
    int64_t n;
    std::string_view want;
  };
  const Case kCases[] = {
      {-12345, "-12345"},   {0, "0"},
      {9999, "9999"},       {10000, "10K"},
      {12345, "12.3K"},     {999999, "1000K"},
      {1000000, "1M"},      {1500000, "1.5M"},
      {999999999, "1000M"}, {1000000000, "1B"},
      {2250000001, "2.3B"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Count(c.n), c.want) << c.n;
}

}  // namespace
}  // namespace lumbra::humanize
