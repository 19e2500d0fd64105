#include "engine/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace lumbra::engine {
namespace {

TEST(SystemClockTest, StoppingTheTimerItWaitsForLeavesItWorking) {
  auto clock = SystemClock();
  for (int i = 0; i < 20; ++i) {
    auto far = clock->After(std::chrono::hours(1), [] {});
    EXPECT_TRUE(far->Stop());
    std::promise<void> ran;
    auto soon = clock->After(std::chrono::milliseconds(1), [&ran] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
}

}  // namespace
}  // namespace lumbra::engine
