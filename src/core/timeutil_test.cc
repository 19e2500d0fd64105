#include "core/timeutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace lumbra::core {
namespace {

class TimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    old_ = tz ? tz : "";
    had_ = tz != nullptr;
  }
  void TearDown() override {
    if (had_) ::setenv("TZ", old_.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }
  void Zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  std::string old_;
  bool had_ = false;
};

TEST_F(TimeTest, FormatsWithLocalOffsetAndTrimmedFraction) {
  struct Case {
    const char* tz;
    int64_t ms;
    std::string want;
  };
  const Case kCases[] = {
      {"UTC", 0, "1970-01-01T00:00:00Z"},
      {"UTC", 1500, "1970-01-01T00:00:01.5Z"},
      {"Asia/Shanghai", 1700000000123, "2023-11-15T06:13:20.123+08:00"},
      {"America/New_York", 1700000000000, "2023-11-14T17:13:20-05:00"},
  };
  for (const auto& c : kCases) {
    Zone(c.tz);
    EXPECT_EQ(FormatRFC3339(FromUnixMilli(c.ms)), c.want) << c.tz;
    auto back = ParseRFC3339(c.want);
    ASSERT_TRUE(back.has_value()) << c.want;
    EXPECT_EQ(UnixMilli(*back), c.ms);
  }
}

TEST_F(TimeTest, UTCFormIgnoresTheLocalZone) {
  Zone("Asia/Shanghai");
  EXPECT_EQ(FormatRFC3339(FromUnixMilli(1700000000120), true),
            "2023-11-14T22:13:20.12Z");
}

TEST_F(TimeTest, ParseRefusesBadTexts) {
  for (std::string_view bad : {"", "2023-11-15", "2023-11-15T06:13:20",
                               "2023-11-15T06:13:20.+08:00", "2023-11-15 06:13:20Z",
                               // A Time holds about 1677 to 2262: never wrap.
                               "1000-01-01T00:00:00Z", "2300-01-01T00:00:00Z",
                               "2023-13-01T00:00:00Z", "2023-02-30T00:00:00Z",
                               "2023-11-15T24:00:00Z", "2023-11-15T06:13:20+0a:00",
                               // Every field is all digits.
                               "2026-+1-01T00:00:00Z", "2026- 1-01T00:00:00Z",
                               "+026-01-01T00:00:00Z", "2026-01-01T-1:00:00Z"}) {
    EXPECT_FALSE(ParseRFC3339(bad).has_value()) << bad;
  }
}

TEST_F(TimeTest, MillisecondsOutOfRangeStayAtTheEnds) {
  EXPECT_EQ(FromUnixMilli(INT64_MAX), Time::max());
  EXPECT_EQ(FromUnixMilli(INT64_MIN), Time::min());
  EXPECT_EQ(UnixMilli(FromUnixMilli(-9'000'000'000'000)), -9'000'000'000'000);
  EXPECT_EQ(UnixMilli(FromUnixMilli(9'000'000'000'000)), 9'000'000'000'000);
}

TEST_F(TimeTest, ToMilliCutsToWholeMilliseconds) {
  const Time t = FromUnixMilli(1700000000123) + std::chrono::microseconds(999);
  EXPECT_EQ(ToMilli(t), FromUnixMilli(1700000000123));
  EXPECT_EQ(ToMilli(ToMilli(t)), ToMilli(t));
}

}  // namespace
}  // namespace lumbra::core
