// A wake-up signal with room for one: sending never blocks, and several sends
// before the receiver looks count as one.
#ifndef LUMBRA_JOBS_WAKE_H_
#define LUMBRA_JOBS_WAKE_H_

#include <condition_variable>
#include <mutex>

#include "core/context.h"

namespace lumbra::jobs {

class Wake {
 public:
  // Leaves one signal for the receiver (dropped when one is waiting already).
  void Send();
  // Waits for a signal and takes it: true. False once ctx is done.
  bool Wait(const core::Context& ctx);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool signal_ = false;
};

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_WAKE_H_
