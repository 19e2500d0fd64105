#include "diskguard/poke.h"

namespace lumbra::diskguard {

void PokeSlot::Poke() {
  {
    std::lock_guard lock(mu_);
    poked_ = true;
  }
  cv_.notify_all();
}

bool PokeSlot::TryTake() {
  std::lock_guard lock(mu_);
  bool was = poked_;
  poked_ = false;
  return was;
}

void PokeSlot::Wake() {
  {
    std::lock_guard lock(mu_);
    ++wakes_;
  }
  cv_.notify_all();
}

uint64_t PokeSlot::Wakes() {
  std::lock_guard lock(mu_);
  return wakes_;
}

bool PokeSlot::WaitUntil(Clock::time_point until, uint64_t wakes) {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, until, [&] { return poked_ || wakes_ != wakes; });
  bool was = poked_;
  poked_ = false;
  return was;
}

}  // namespace lumbra::diskguard
