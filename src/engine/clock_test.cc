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

// Runs a timer due at once and waits for it: afterwards the clock's thread
// goes back to waiting for its next timer.
void Turn(Clock& clock) {
  std::promise<void> ran;
  auto t = clock.After(Duration(0), [&] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)),
            std::future_status::ready);
}

TEST(SystemClockTest, StoppingTheTimerTheThreadWaitsForLeavesItSound) {
  auto clock = SystemClock();
  for (int i = 0; i < 50; ++i) {
    auto far = clock->After(std::chrono::hours(1), [] {});
    Turn(*clock);  // the thread now waits for far's time
    EXPECT_TRUE(far->Stop());
    Turn(*clock);  // wakes it with far gone
    EXPECT_FALSE(far->Stop());
  }
}

}  // namespace
}  // namespace lumbra::engine
