#include "folderlock/throttle.h"

namespace lumbra::folderlock {

core::Time Throttle::now() const {
  return Now ? Now() : std::chrono::system_clock::now();
}

Duration Throttle::Wait(std::string_view key) const {
  core::Time t = now();
  std::lock_guard lock(mu_);
  auto it = tries_.find(key);
  if (it == tries_.end() || it->second.until <= t) return Duration::zero();
  return it->second.until - t;
}

int Throttle::Fails(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = tries_.find(key);
  return it == tries_.end() ? 0 : it->second.fails;
}

Duration Throttle::Fail(std::string_view key) {
  core::Time t = now();
  std::lock_guard lock(mu_);
  auto it = tries_.find(key);
  if (it == tries_.end()) it = tries_.emplace(std::string(key), Tries{}).first;
  Tries& tries = it->second;
  ++tries.fails;
  if (tries.fails < 3) {
    tries.until = {};
    return Duration::zero();
  }
  // 1 s at the third try, doubled for each one after; 2^9 s passes the cap.
  int doublings = tries.fails - 3;
  Duration wait = doublings >= 9
                      ? kMaxWait
                      : Duration(std::chrono::seconds(int64_t(1) << doublings));
  if (wait > kMaxWait) wait = kMaxWait;
  tries.until = t + wait;
  return wait;
}

void Throttle::Clear(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = tries_.find(key);
  if (it != tries_.end()) tries_.erase(it);
}

}  // namespace lumbra::folderlock
