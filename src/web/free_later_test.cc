#include "web/free_later.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace lumbra::web {
namespace {

TEST(FreeLaterTest, ARunOfCapturesReleasesOnceAfterTheLast) {
  std::mutex mu;
  std::condition_variable cv;
  int releases = 0;
  std::chrono::steady_clock::time_point released_at;
  internal::SetFreeForTest(
      [&] {
        std::lock_guard lock(mu);
        ++releases;
        released_at = std::chrono::steady_clock::now();
        cv.notify_all();
      },
      std::chrono::milliseconds(300));
  auto last = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    last = std::chrono::steady_clock::now();
    FreeLater();
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return releases > 0; }));
    EXPECT_EQ(releases, 1);
    EXPECT_GE(released_at - last, std::chrono::milliseconds(300));
  }
  // A later capture arms the timer again.
  FreeLater();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return releases > 1; }));
    EXPECT_EQ(releases, 2);
  }
  internal::SetFreeForTest(nullptr, {});
}

}  // namespace
}  // namespace lumbra::web
