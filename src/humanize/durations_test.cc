#include "humanize/durations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumbra::humanize {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ClockTest, CutAndRoundModes) {
  struct Case {
    double seconds;
    int mode;
    std::string_view want;
  };
  const Case kCases[] = {
      {59.6, kCut, "0:59"},
      {59.6, kRound, "1:00"},
      {59.5, kRound, "1:00"},  // halves away from zero
      {59.49, kRound, "0:59"},
      {61, 7, "1:01"},  // any other mode cuts
      {599.9, kCut, "9:59"},
      {3599.4, kRound, "59:59"},
      {3599.5, kRound, "1:00:00"},
      {3600, kCut, "1:00:00"},
      {3725, kCut, "1:02:05"},
      {36000 * 10 + 1, kCut, "100:00:01"},
      {0, kCut, "0:00"},
      {-5, kRound, "0:00"},
      {kNaN, kRound, "0:00"},
      {-kInf, kCut, "0:00"},
      {kInf, kCut, "596523:14:07"},  // 2,147,483,647 seconds
      {1e300, kRound, "596523:14:07"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Clock(c.seconds, c.mode), c.want)
        << c.seconds << " mode " << c.mode;
  }
}

TEST(ClockCSTest, Hundredths) {
  struct Case {
    double seconds;
    std::string_view want;
  };
  const Case kCases[] = {
      {61.257, "1:01.26"}, {0.004, "0:00.00"},       {0.005, "0:00.01"},
      {59.999, "1:00.00"}, {3599.996, "1:00:00.00"}, {3723.5, "1:02:03.50"},
      {-1, "0:00.00"},     {kNaN, "0:00.00"},        {kInf, "596523:14:07.00"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(ClockCS(c.seconds), c.want) << c.seconds;
}

TEST(FileClockTest, DotsAndWholeSeconds) {
  struct Case {
    double seconds;
    std::string_view want;
  };
  const Case kCases[] = {
      {3725, "1.02.05"},      {59.99, "0.59"}, {754.2, "12.34"},
      {3600, "1.00.00"},      {kNaN, "0.00"},  {-3, "0.00"},
      {kInf, "596523.14.07"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(FileClock(c.seconds), c.want) << c.seconds;
}

}  // namespace
}  // namespace lumbra::humanize
