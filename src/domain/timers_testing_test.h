// A clock and timers that move only when a domain test says so, for the Now
// and After options of the domain and its loops.
#ifndef LUMBRA_DOMAIN_TIMERS_TESTING_TEST_H_
#define LUMBRA_DOMAIN_TIMERS_TESTING_TEST_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "core/timeutil.h"
#include "jobs/options.h"

namespace lumbra::domain::testing {

// Every wait of the domain's tests is bounded by this.
inline constexpr auto kBound = std::chrono::seconds(30);

class FakeTimers {
 public:
  using Duration = jobs::Duration;

  core::Time Now() {
    std::lock_guard lock(mu_);
    return now_;
  }

  // Arms fn for now + d; the returned function disarms it.
  std::function<void()> After(Duration d, std::function<void()> fn) {
    std::lock_guard lock(mu_);
    const uint64_t id = next_++;
    timers_[id] = Timer{now_ + d, d, std::move(fn)};
    cv_.notify_all();
    return [this, id] {
      std::lock_guard lock(mu_);
      timers_.erase(id);
    };
  }

  // Waits (bounded) until n timers of length d, not yet due, are armed;
  // false when they were not.
  bool WaitArmed(Duration d, int n = 1) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kBound, [&] {
      int found = 0;
      for (const auto& [id, t] : timers_) found += t.length == d && t.at > now_;
      return found >= n;
    });
  }

  // Moves the clock on by step, each time a timer of that length is armed,
  // until a timer of length `want` is armed (true); false when none came
  // within max steps. For a loop whose first wait (of length step) races
  // with the waits of others.
  bool AdvanceUntilArmed(Duration step, Duration want, int max_steps = 20) {
    for (int i = 0; i < max_steps; ++i) {
      bool wanted = false;
      {
        std::unique_lock lock(mu_);
        const bool armed = cv_.wait_for(lock, kBound, [&] {
          bool due = false;
          for (const auto& [id, t] : timers_) {
            wanted = wanted || (t.length == want && t.at > now_);
            due = due || (t.length == step && t.at > now_);
          }
          return wanted || due;
        });
        if (!armed) return false;
      }
      if (wanted) return true;
      Advance(step);
    }
    return false;
  }

  // Moves the clock on and fires the timers that came due.
  void Advance(Duration d) {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mu_);
      now_ += d;
      for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.at <= now_) {
          due.push_back(std::move(it->second.fn));
          it = timers_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& fn : due) fn();
  }

  // The options' functions over these timers.
  std::function<core::Time()> NowFunc() {
    return [this] { return Now(); };
  }
  jobs::AfterFunc AfterFunc() {
    return [this](Duration d, std::function<void()> fn) {
      return After(d, std::move(fn));
    };
  }

 private:
  struct Timer {
    core::Time at;
    Duration length;
    std::function<void()> fn;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  core::Time now_ = core::FromUnixMilli(1'700'000'000'000);
  uint64_t next_ = 0;
  std::map<uint64_t, Timer> timers_;
};

}  // namespace lumbra::domain::testing

#endif  // LUMBRA_DOMAIN_TIMERS_TESTING_TEST_H_
