// The free-space guard: volume figures cached for a few seconds, checks that
// a write leaves the floor, and reservations that later checks take into
// account.
#ifndef LUMBRA_DISKGUARD_GUARD_H_
#define LUMBRA_DISKGUARD_GUARD_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/timeutil.h"
#include "diskguard/low_error.h"
#include "diskguard/space.h"
#include "sysinfo/sysinfo.h"

namespace lumbra::diskguard {

struct Options {
  // The figures of the volume holding a path; default sysinfo::Disk.
  std::function<sysinfo::DiskSpace(std::string_view path)> Stat;
  // How long a figure stays valid; default 10 s.
  core::Time::duration TTL{};
  // The clock; default the system clock.
  std::function<core::Time()> Now;
};

class Guard {
 public:
  // A guard with opts, its unset fields at their defaults.
  explicit Guard(Options opts = {});
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // The figures of path's volume, from the cache while younger than the TTL.
  // An empty path gives an empty Space without a query.
  diskguard::Space Space(std::string_view path);
  // Empties the cache.
  void Forget();
  // Among the paths whose figures are known and whose headroom is below
  // margin, the one with the smallest headroom (the earlier on a tie).
  std::optional<diskguard::Space> Lowest(int64_t margin,
                                         const std::vector<std::string>& paths);
  // Room with a need of 0.
  core::Result<void> Check(std::string_view path);
  // Fails with a LowError when writing need bytes to path would leave less
  // than the floor free. Missing figures never refuse.
  core::Result<void> Room(std::string_view path, int64_t need);
  // Room that also reserves: the need is taken off the cached free figure of
  // path (or of the nearest folder above it with fresh figures), so that
  // several writes in a row are judged together.
  core::Result<void> Take(std::string_view path, int64_t need);
  // The guard's clock.
  core::Time Now() const { return opts_.Now(); }

 private:
  struct Entry {
    diskguard::Space space;
    core::Time read;
  };
  bool Fresh(const Entry& e, core::Time now) const;
  // The fresh entry of p or of the nearest folder above it; mu_ held.
  Entry* Nearest(std::string_view p, core::Time now);

  Options opts_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> cache_;
};

// The process-wide guard, made on first use with the default options.
std::shared_ptr<Guard> Default();
// Makes guard the process-wide guard (the free-space watch shares its own).
void SetDefault(std::shared_ptr<Guard> guard);

// Take on the default guard.
core::Result<void> Room(std::string_view path, int64_t bytes);

}  // namespace lumbra::diskguard

#endif  // LUMBRA_DISKGUARD_GUARD_H_
