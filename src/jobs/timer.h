// One-shot timers on the real clock, served by one thread that runs Run.
#ifndef LUMBRA_JOBS_TIMER_H_
#define LUMBRA_JOBS_TIMER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "core/context.h"

namespace lumbra::jobs {

class Timer {
 public:
  using Clock = std::chrono::steady_clock;

  // Arms fn to be called once, on the thread of Run, after d. The returned
  // function disarms it; after that fn is not started any more.
  std::function<void()> After(Clock::duration d, std::function<void()> fn);

  // Calls every armed function when its time comes, until ctx is done;
  // functions still armed then are dropped.
  void Run(const core::Context& ctx);

 private:
  struct Armed {
    Clock::time_point at;
    std::function<void()> fn;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t next_ = 0;
  std::map<uint64_t, Armed> armed_;
};

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_TIMER_H_
