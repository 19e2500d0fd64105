// The small thread helpers under the scheduler: the retry timer, the wake-up
// signal and the attempt threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "jobs/tasks.h"
#include "jobs/testing_test.h"
#include "jobs/timer.h"
#include "jobs/wake.h"

namespace lumbra::jobs {
namespace {

using jobtest::kBound;
using namespace std::chrono_literals;

struct Fired {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> order;
  void Add(int n) {
    std::lock_guard lock(mu);
    order.push_back(n);
    cv.notify_all();
  }
  bool WaitCount(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, kBound, [&] { return order.size() >= n; });
  }
};

TEST(TimerTest, FiresInTimeOrderAndNotOnceStopped) {
  Timer timer;
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  std::jthread runner([&timer, ctx = ctx] { timer.Run(ctx); });
  Fired fired;
  auto stop_never = timer.After(1h, [&] { fired.Add(0); });
  timer.After(30ms, [&] { fired.Add(2); });
  timer.After(1ms, [&] { fired.Add(1); });
  auto stop_soon = timer.After(2ms, [&] { fired.Add(9); });
  stop_soon();
  ASSERT_TRUE(fired.WaitCount(2));
  stop_never();
  cancel();
  runner.join();
  EXPECT_EQ(fired.order, (std::vector<int>{1, 2}));
}

TEST(TimerTest, RunEndsWithItsContextAndDropsArmedTimers) {
  Timer timer;
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  std::atomic<bool> called = false;
  timer.After(1h, [&] { called = true; });
  std::jthread runner([&timer, ctx = ctx] { timer.Run(ctx); });
  cancel();
  runner.join();
  EXPECT_FALSE(called);
}

TEST(WakeTest, SignalsCollapseIntoOneAndAnEndedContextStopsTheWait) {
  Wake wake;
  wake.Send();
  wake.Send();
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  EXPECT_TRUE(wake.Wait(ctx));
  // The second send was dropped: the next Wait blocks until the context ends.
  std::jthread canceller([&cancel] { cancel(); });
  EXPECT_FALSE(wake.Wait(ctx));
}

TEST(TasksTest, WaitReturnsOnlyAfterEveryTaskEnded) {
  Tasks tasks;
  jobtest::Gate gate;
  std::atomic<int> ended = 0;
  auto ctx = core::Context::Background();
  for (int i = 0; i < 8; ++i) {
    tasks.Spawn([&] {
      gate.Pass(ctx);
      ++ended;
    });
  }
  ASSERT_TRUE(gate.WaitInside(8));
  EXPECT_EQ(ended, 0);
  gate.Open();
  tasks.Wait();
  EXPECT_EQ(ended, 8);
  // Ended threads are joined as new ones start; a task that throws ends alone.
  for (int i = 0; i < 50; ++i) tasks.Spawn([] { throw std::runtime_error("task fault"); });
  tasks.Spawn([&] { ++ended; });
  tasks.Wait();
  EXPECT_EQ(ended, 9);
}

// Short tasks one after another run on the threads that ended tasks left
// waiting, not on a new thread each: of a hundred, only the few whose
// predecessor's thread was not back yet need one.
TEST(TasksTest, TasksOneAfterAnotherReuseThreads) {
  Tasks tasks;
  std::set<pid_t> threads;
  for (int i = 0; i < 100; ++i) {
    std::promise<pid_t> ran;
    auto tid = ran.get_future();
    tasks.Spawn([&ran] { ran.set_value(::gettid()); });
    ASSERT_EQ(tid.wait_for(kBound), std::future_status::ready);
    threads.insert(tid.get());
  }
  tasks.Wait();
  EXPECT_LT(threads.size(), 10u);
  // Threads left waiting are ended by Wait; later tasks still run.
  std::atomic<int> ran = 0;
  for (int i = 0; i < 3; ++i) tasks.Spawn([&] { ++ran; });
  tasks.Wait();
  EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace lumbra::jobs
