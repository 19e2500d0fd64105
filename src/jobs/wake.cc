#include "jobs/wake.h"

namespace lumbra::jobs {

void Wake::Send() {
  {
    std::lock_guard lock(mu_);
    signal_ = true;
  }
  cv_.notify_one();
}

bool Wake::Wait(const core::Context& ctx) {
  auto unregister = ctx.AfterDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  bool got;
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return signal_ || ctx.Done(); });
    got = signal_ && !ctx.Done();
    signal_ = false;
  }
  unregister();
  return got;
}

}  // namespace lumbra::jobs
