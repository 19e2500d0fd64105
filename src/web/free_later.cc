#include "web/free_later.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace lumbra::web {
namespace {

// One timer for the process: a thread that sleeps until the deadline and
// then releases, started on first use and stopped at exit.
class Releaser {
 public:
  void Arm() {
    std::lock_guard lock(mu_);
    due_ = std::chrono::steady_clock::now() + delay_;
    if (!thread_.joinable()) {
      thread_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
    }
    cv_.notify_all();
  }

  void Set(std::function<void()> release, std::chrono::milliseconds delay) {
    std::lock_guard lock(mu_);
    release_ = std::move(release);
    delay_ = delay;
  }

 private:
  void Loop(std::stop_token stop) {
    std::unique_lock lock(mu_);
    while (!stop.stop_requested()) {
      if (!due_) {
        cv_.wait(lock, stop, [&] { return due_.has_value(); });
        continue;
      }
      auto due = *due_;
      // A later Arm moves the deadline; the wait then starts over.
      if (cv_.wait_until(lock, stop, due, [&] { return due_ != due; })) continue;
      if (stop.stop_requested()) break;
      due_.reset();
      std::function<void()> release = release_;
      lock.unlock();
      if (release) {
        release();
      } else {
        malloc_trim(0);
      }
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  std::function<void()> release_;
  std::chrono::milliseconds delay_ = kFreeDelay;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

Releaser& TheReleaser() {
  static Releaser r;
  return r;
}

}  // namespace

void FreeLater() { TheReleaser().Arm(); }

namespace internal {
void SetFreeForTest(std::function<void()> release, std::chrono::milliseconds delay) {
  TheReleaser().Set(std::move(release), release ? delay : kFreeDelay);
}
}  // namespace internal

}  // namespace lumbra::web
