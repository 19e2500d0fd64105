// The guard's meters: a fixed-window counter of events (wrong tokens,
// pairing attempts) and the gate every admitted request passes (requests a
// minute per token, slots for changes and for large uploads).
#ifndef LUMBRA_API_LIMITS_H_
#define LUMBRA_API_LIMITS_H_

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

#include "core/context.h"
#include "core/timeutil.h"

namespace lumbra::api {

// The clock of the meters; tests drive their own.
using Clock = std::function<core::Time()>;

// A fixed window: counting starts over once `window` has passed since the
// window began (not a sliding window).
class Limiter {
 public:
  Limiter(int max, std::chrono::nanoseconds window, Clock now);

  // Counts one event.
  void Add();
  // Whether max events were counted in the current window.
  bool Blocked();

 private:
  void RollLocked(core::Time now);

  std::mutex mu_;
  const int max_;
  const std::chrono::nanoseconds window_;
  const Clock now_;
  core::Time start_{};
  int n_ = 0;
};

// A counting semaphore that waits at most a given time for a slot.
class Slots {
 public:
  explicit Slots(int n) : free_(n) {}

  // Takes a slot: at once when one is free, else when one frees, unless ctx
  // ends or wait passes first. Whether a slot was taken.
  bool Take(const core::Context& ctx, std::chrono::nanoseconds wait);
  // Gives a taken slot back.
  void Give();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int free_;
};

// The request gate: a per-minute count per token digest, 16 slots for
// requests that may change data and 2 for uploads over 1 MiB.
class Gate {
 public:
  static constexpr int kPerMinute = 6000;
  static constexpr int kBusySlots = 16;
  static constexpr int kBigSlots = 2;
  static constexpr int64_t kBigBody = 1 << 20;  // above this: a big upload
  static constexpr std::chrono::seconds kWait{30};

  // per_minute of 0 or less: kPerMinute.
  Gate(Clock now, int per_minute = 0)
      : now_(std::move(now)),
        per_minute_(per_minute > 0 ? per_minute : kPerMinute) {}

  // Counts one request of the key (the token text); false once the key made
  // more than the allowed requests in the current minute.
  bool Allow(std::string_view key);

  Slots& Busy() { return busy_; }
  Slots& Big() { return big_; }

 private:
  std::mutex mu_;
  Clock now_;
  const int per_minute_;
  core::Time window_{};
  std::map<std::array<unsigned char, 32>, int> clients_;
  Slots busy_{kBusySlots};
  Slots big_{kBigSlots};
};

}  // namespace lumbra::api

#endif  // LUMBRA_API_LIMITS_H_
