#include "api/limits.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumbra::api {
namespace {

using std::chrono::seconds;

struct FakeClock {
  core::Time now = core::Time{} + std::chrono::hours(1000);
  Clock Fn() {
    return [this] { return now; };
  }
};

TEST(LimiterTest, BlocksAtMaxUntilTheWindowEnds) {
  FakeClock clock;
  Limiter l(3, seconds(60), clock.Fn());
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(l.Blocked()) << i;
    l.Add();
  }
  EXPECT_TRUE(l.Blocked());
  clock.now += seconds(60);  // exactly the window: still the same one
  EXPECT_TRUE(l.Blocked());
  clock.now += seconds(1);
  EXPECT_FALSE(l.Blocked());
}

TEST(LimiterTest, WindowIsFixedNotSliding) {
  FakeClock clock;
  Limiter l(2, seconds(60), clock.Fn());
  l.Add();  // opens the window
  clock.now += seconds(50);
  l.Add();
  EXPECT_TRUE(l.Blocked());
  // 61 seconds after the window began, although the second event was only
  // 11 seconds ago.
  clock.now += seconds(11);
  EXPECT_FALSE(l.Blocked());
}

TEST(GateTest, CountsEachTokenPerMinute) {
  FakeClock clock;
  Gate g(clock.Fn());
  for (int i = 0; i < Gate::kPerMinute; ++i) ASSERT_TRUE(g.Allow("a")) << i;
  EXPECT_FALSE(g.Allow("a"));
  EXPECT_TRUE(g.Allow("b"));
  EXPECT_TRUE(g.Allow(""));
  clock.now += seconds(60);
  EXPECT_TRUE(g.Allow("a"));
}

TEST(SlotsTest, WaitsForAFreedSlotAndGivesUpAfterTheWait) {
  Slots s(1);
  auto ctx = core::Context::Background();
  ASSERT_TRUE(s.Take(ctx, seconds(0)));
  EXPECT_FALSE(s.Take(ctx, std::chrono::milliseconds(20)));

  std::thread giver([&] { s.Give(); });
  EXPECT_TRUE(s.Take(ctx, seconds(30)));
  giver.join();
}

TEST(SlotsTest, AnEndedContextStopsTheWait) {
  Slots s(0);
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  cancel();
  EXPECT_FALSE(s.Take(ctx, seconds(30)));
}

}  // namespace
}  // namespace lumbra::api
