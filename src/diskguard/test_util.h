// A volume table and a clock for the tests: no real disk is ever asked.
#ifndef LUMBRA_DISKGUARD_TEST_UTIL_H_
#define LUMBRA_DISKGUARD_TEST_UTIL_H_

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/timeutil.h"
#include "diskguard/guard.h"
#include "sysinfo/sysinfo.h"

namespace lumbra::diskguard::guardtest {

inline constexpr int64_t kGB = 1000000000;

// Paths and their figures; a path not in the table has none.
class Volumes {
 public:
  void Set(const std::string& path, int64_t free, int64_t total) {
    std::lock_guard lock(mu_);
    table_[path] = {.free = free, .total = total, .known = true};
  }
  sysinfo::DiskSpace Stat(std::string_view path) {
    std::lock_guard lock(mu_);
    ++queries_;
    auto it = table_.find(std::string(path));
    return it == table_.end() ? sysinfo::DiskSpace{} : it->second;
  }
  int Queries() {
    std::lock_guard lock(mu_);
    return queries_;
  }

 private:
  std::mutex mu_;
  std::map<std::string, sysinfo::DiskSpace> table_;
  int queries_ = 0;
};

// A clock that moves only when told.
class FakeClock {
 public:
  core::Time Now() {
    std::lock_guard lock(mu_);
    return now_;
  }
  void Advance(core::Time::duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }

 private:
  std::mutex mu_;
  core::Time now_ = core::FromUnixMilli(1700000000000);
};

// A guard over the volumes and the clock, with the default TTL of 10 s.
inline std::shared_ptr<Guard> NewGuard(Volumes& volumes, FakeClock& clock) {
  return std::make_shared<Guard>(Options{
      .Stat = [&volumes](std::string_view p) { return volumes.Stat(p); },
      .Now = [&clock] { return clock.Now(); }});
}

}  // namespace lumbra::diskguard::guardtest

#endif  // LUMBRA_DISKGUARD_TEST_UTIL_H_
