#include "domain/sleep.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace lumbra::domain {

bool Sleep(const core::Context& ctx, const jobs::AfterFunc& after,
           jobs::Duration d) {
  if (!after) {
    ctx.WaitFor(std::chrono::duration_cast<core::Context::Clock::duration>(d));
    return !ctx.Done();
  }
  // Shared with the callbacks, which may run after this returned.
  struct Wake {
    std::mutex mu;
    std::condition_variable cv;
    bool fired = false;
    bool ended = false;
  };
  auto wake = std::make_shared<Wake>();
  auto ring = [wake](bool fired) {
    {
      std::lock_guard lock(wake->mu);
      (fired ? wake->fired : wake->ended) = true;
    }
    wake->cv.notify_all();
  };
  auto disarm = after(d, [ring] { ring(true); });
  auto unwatch = ctx.AfterDone([ring] { ring(false); });
  bool fired = false;
  {
    std::unique_lock lock(wake->mu);
    wake->cv.wait(lock, [&] { return wake->fired || wake->ended; });
    fired = wake->fired && !wake->ended;
  }
  unwatch();
  if (!fired && disarm) disarm();
  return fired;
}

}  // namespace lumbra::domain
