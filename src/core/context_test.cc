#include "core/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumbra::core {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, CancelFlowsToChildrenNotParents) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [grandchild, cancel_grandchild] = WithCancel(child);
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_FALSE(parent.Done());
  EXPECT_TRUE(Is(*grandchild.Err(), ErrCancelled));
  EXPECT_FALSE(parent.Err().has_value());
  cancel_parent();
  cancel_parent();  // twice is fine
  EXPECT_TRUE(parent.Done());
  EXPECT_FALSE(Context::Background().Done());
}

TEST(ContextTest, DeadlineEndsContextAndChildren) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 20ms);
  auto [child, cancel_child] = WithCancel(ctx);
  EXPECT_FALSE(ctx.Done());
  EXPECT_TRUE(child.WaitFor(5s));
  EXPECT_TRUE(Is(*child.Err(), ErrDeadlineExceeded));
  EXPECT_TRUE(Is(*ctx.Err(), ErrDeadlineExceeded));
}

TEST(ContextTest, WaitWakesOnCancelFromAnotherThread) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<bool> woke = false;
  std::jthread waiter([&, c = ctx] {
    c.Wait();
    woke = true;
  });
  EXPECT_FALSE(ctx.WaitFor(1ms));
  cancel();
  waiter.join();
  EXPECT_TRUE(woke);
}

TEST(ContextTest, AfterDoneRunsOnceAndCanBeStopped) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int calls = 0, stopped_calls = 0;
  ctx.AfterDone([&] { ++calls; });
  auto stop = ctx.AfterDone([&] { ++stopped_calls; });
  stop();
  cancel();
  cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stopped_calls, 0);
  int late = 0;
  ctx.AfterDone([&] { ++late; });  // already done: runs at once
  EXPECT_EQ(late, 1);
}

TEST(ContextTest, DeadlineRunsCallbacksOnTheTimerThread) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 10ms);
  std::mutex mu;
  std::condition_variable cv;
  bool fired = false;
  std::thread::id caller = std::this_thread::get_id(), fired_on;
  ctx.AfterDone([&] {
    std::lock_guard lock(mu);  // the lock the waiter holds while it looks
    fired = true;
    fired_on = std::this_thread::get_id();
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return fired || ctx.Done(); }));
  cv.wait_for(lock, 5s, [&] { return fired; });
  EXPECT_TRUE(fired);
  EXPECT_NE(fired_on, caller);
  EXPECT_TRUE(Is(*ctx.Err(), ErrDeadlineExceeded));
}

// A deadline added while the timer waits for a later one must not wait for
// the later one: each short context's callbacks run near its own deadline.
// After the first short one fired, the timer is back waiting for the long
// one when the next is added.
TEST(ContextTest, AnEarlierDeadlineAddedLaterFiresFirst) {
  auto [late_ctx, cancel_late] = WithTimeout(Context::Background(), 60s);
  for (int round = 0; round < 3; ++round) {
    auto [ctx, cancel] = WithTimeout(Context::Background(), 20ms);
    std::mutex mu;
    std::condition_variable cv;
    bool fired = false;
    ctx.AfterDone([&] {
      std::lock_guard lock(mu);
      fired = true;
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return fired; })) << round;
  }
  EXPECT_FALSE(late_ctx.Done());
  cancel_late();
}

TEST(ContextTest, ValuesFlowToChildrenAndNearestWins) {
  static const int kKey = 0, kOther = 0;
  Context root = Context::Background();
  EXPECT_EQ(root.Value(&kKey), nullptr);
  Context a = WithValue(root, &kKey, std::make_shared<int>(1));
  auto [b, cancel_b] = WithCancel(a);
  Context c = WithValue(b, &kKey, std::make_shared<int>(2));
  EXPECT_EQ(*static_cast<const int*>(a.Value(&kKey)), 1);
  EXPECT_EQ(*static_cast<const int*>(b.Value(&kKey)), 1);
  EXPECT_EQ(*static_cast<const int*>(c.Value(&kKey)), 2);
  EXPECT_EQ(c.Value(&kOther), nullptr);
  cancel_b();
  EXPECT_TRUE(c.Done());
  EXPECT_FALSE(a.Done());
}

TEST(ContextTest, ChildDestroyedBeforeParentDoesNotLeakCallbacks) {
  auto [parent, cancel] = WithCancel(Context::Background());
  for (int i = 0; i < 100; ++i) {
    auto [child, cancel_child] = WithCancel(parent);
    (void)child;
  }
  cancel();  // must not touch the destroyed children
  EXPECT_TRUE(parent.Done());
}

}  // namespace
}  // namespace lumbra::core
