#include "library/model/timing.h"

#include <gtest/gtest.h>

namespace lumbra::library {
namespace {

using namespace std::chrono_literals;

TEST(StepTimingTest, CountsTotalsAndMaximaWhenOn) {
  StepTiming on(true);
  on.Add("ingest.copy", 2s);
  on.Add("ingest.copy", 500ms);
  on.Add("ingest.hash", 1s);
  on.Since("ingest.db", StepTiming::Clock::now());
  auto steps = on.Steps();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps["ingest.copy"],
            (StepStats{.Calls = 2, .Total = 2.5, .Max = 2}));
  EXPECT_EQ(steps["ingest.hash"],
            (StepStats{.Calls = 1, .Total = 1, .Max = 1}));
  EXPECT_EQ(steps["ingest.db"].Calls, 1);

  StepTiming off(false);
  off.Add("ingest.copy", 2s);
  off.Since("ingest.db", StepTiming::Clock::now());
  EXPECT_TRUE(off.Steps().empty());
}

}  // namespace
}  // namespace lumbra::library
