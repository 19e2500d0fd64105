// A clock and waits that move only when a domain test says so, for the
// Now and Sleep options of the domain and its loops.
#ifndef LUMBRA_DOMAIN_TIMERS_TESTING_TEST_H_
#define LUMBRA_DOMAIN_TIMERS_TESTING_TEST_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "core/context.h"
#include "core/timeutil.h"

namespace lumbra::domain::testing {

// Every wait of the domain's tests is bounded by this.
inline constexpr auto kBound = std::chrono::seconds(30);

class FakeTimers {
 public:
  using Duration = core::Time::duration;

  core::Time Now() {
    std::lock_guard lock(mu_);
    return now_;
  }

  // The Sleep option: waits until Advance reaches now + d (false) or ctx
  // ends (true).
  bool Sleep(const core::Context& ctx, Duration d) {
    auto unwatch = ctx.AfterDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    const uint64_t id = next_++;
    sleepers_[id] = Sleeper{now_ + d, d};
    cv_.notify_all();
    cv_.wait(lock, [&] { return ctx.Done() || now_ >= sleepers_[id].until; });
    sleepers_.erase(id);
    const bool ended = ctx.Done();
    lock.unlock();
    unwatch();
    return ended;
  }

  // Waits (bounded) until n waits of length d, not yet due, are waiting;
  // false when they did not come.
  bool WaitSleeping(Duration d, int n = 1) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kBound, [&] {
      int found = 0;
      for (const auto& [id, s] : sleepers_) {
        found += s.length == d && s.until > now_;
      }
      return found >= n;
    });
  }

  // Moves the clock on, ending the waits that came due.
  void Advance(Duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
    cv_.notify_all();
  }

  // The options' functions over this clock.
  std::function<core::Time()> NowFunc() {
    return [this] { return Now(); };
  }
  std::function<bool(const core::Context&, Duration)> SleepFunc() {
    return [this](const core::Context& ctx, Duration d) { return Sleep(ctx, d); };
  }

 private:
  struct Sleeper {
    core::Time until;
    Duration length;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  core::Time now_ = core::FromUnixMilli(1'700'000'000'000);
  uint64_t next_ = 0;
  std::map<uint64_t, Sleeper> sleepers_;
};

}  // namespace lumbra::domain::testing

#endif  // LUMBRA_DOMAIN_TIMERS_TESTING_TEST_H_
