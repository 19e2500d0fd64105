#include "domain/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace lumbra::domain {
namespace {

TEST(PoolTest, RunsWorkInOrderOnOneThreadAndDrains) {
  Pool pool(1);
  std::mutex mu;
  std::vector<int> ran;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(pool.Go([&, i] {
      std::lock_guard lock(mu);
      ran.push_back(i);
      // Work queued by work is waited for by the same Drain.
      if (i == 4) pool.Go([&] { ran.push_back(5); });
    }));
  }
  pool.Drain();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(PoolTest, CloseJoinsRunningWorkAndDropsTheRest) {
  Pool pool(1);
  std::promise<void> started, release;
  auto let_go = release.get_future().share();
  std::atomic<bool> finished = false, second = false;
  pool.Go([&] {
    started.set_value();
    let_go.wait();
    finished = true;
  });
  pool.Go([&] { second = true; });
  started.get_future().wait();

  auto closing = std::async(std::launch::async, [&] { pool.Close(); });
  // Close waits for the running work, whatever else happens meanwhile.
  EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(50)),
            std::future_status::timeout);
  release.set_value();
  closing.get();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(second);
  EXPECT_FALSE(pool.Go([] {}));
  pool.Drain();  // nothing left: returns
}

TEST(PoolTest, AnExceptionEndsOnlyItsWork) {
  Pool pool(1);
  std::atomic<bool> after = false;
  pool.Go([] { throw std::runtime_error("boom"); });
  pool.Go([&] { after = true; });
  pool.Drain();
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace lumbra::domain
