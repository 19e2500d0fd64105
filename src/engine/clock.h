// Time for the supervisor's timers: a clock that tells the time and runs a
// function after a while. The real one runs timers on a thread of its own;
// tests drive a FakeClock by hand.
#ifndef LUMBRA_ENGINE_CLOCK_H_
#define LUMBRA_ENGINE_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/timeutil.h"

namespace lumbra::engine {

using Duration = std::chrono::nanoseconds;

// A pending run of a function; Stop keeps it from running (true when it had
// not run yet).
class Timer {
 public:
  virtual ~Timer() = default;
  virtual bool Stop() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual core::Time Now() = 0;
  // Runs fn once after d (at once for d not above 0) on the clock's thread.
  // fn must return quickly.
  virtual std::shared_ptr<Timer> After(Duration d, std::function<void()> fn) = 0;
};

// The system's clock, shared by every user.
std::shared_ptr<Clock> SystemClock();

// A clock that moves only when told: timers run, in the order of their
// times, on the thread that calls Advance.
class FakeClock : public Clock {
 public:
  FakeClock();
  core::Time Now() override;
  std::shared_ptr<Timer> After(Duration d, std::function<void()> fn) override;
  // Moves the time on by d, running every timer that falls due on the way.
  void Advance(Duration d);
  // The timers not yet run.
  size_t Pending();
  // Waits up to limit (real time) until at least n timers are pending.
  bool WaitPending(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Advances to the earliest pending timer (waiting up to limit for one);
  // the time advanced, or -1 when none came.
  Duration AdvanceToNext(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  struct Entry;
  class Handle;
  std::mutex mu_;
  std::condition_variable cv_;
  core::Time now_;
  uint64_t seq_ = 0;
  std::map<std::pair<core::Time, uint64_t>, std::function<void()>> timers_;
};

// A duration as hours, minutes and seconds with unit letters, larger zero
// units left out: "45s", "1m0s", "1h5m0s", "2.5s", "0s".
std::string DurationText(Duration d);

}  // namespace lumbra::engine

#endif  // LUMBRA_ENGINE_CLOCK_H_
