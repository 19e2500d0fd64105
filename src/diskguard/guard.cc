#include "diskguard/guard.h"

#include <algorithm>
#include <utility>

#include "core/paths.h"

namespace lumbra::diskguard {
namespace {

// Once the cache holds this many paths, stale entries are dropped first.
constexpr size_t kPruneAt = 256;

core::Result<void> Judge(const diskguard::Space& s, int64_t need) {
  if (!s.Known()) return {};
  need = std::max<int64_t>(need, 0);
  if (s.Free - need >= s.Floor()) return {};
  LowError err;
  static_cast<diskguard::Space&>(err) = s;
  err.Need = need;
  return core::Fail(err.ToError());
}

// The folder above a clean path by core::Dir, or the path itself at the top:
// "/", or a relative path's first element ("a", ".."), since "." is no
// folder above ".." and the cache is searched by text only.
std::string ParentOrSelf(const std::string& p) {
  if (p.find('/') == std::string::npos) return p;
  return core::Dir(p);
}

std::mutex default_mu;
std::shared_ptr<Guard>& DefaultSlot() {
  static std::shared_ptr<Guard> guard;
  return guard;
}

}  // namespace

Guard::Guard(Options opts) : opts_(std::move(opts)) {
  if (!opts_.Stat)
    opts_.Stat = [](std::string_view p) { return sysinfo::Disk(p); };
  if (opts_.TTL <= core::Time::duration::zero())
    opts_.TTL = std::chrono::seconds(10);
  if (!opts_.Now) opts_.Now = [] { return std::chrono::system_clock::now(); };
}

bool Guard::Fresh(const Entry& e, core::Time now) const {
  return now - e.read < opts_.TTL;
}

diskguard::Space Guard::Space(std::string_view path) {
  if (path.empty()) return {};
  std::string p = core::CleanPath(path);
  const core::Time now = opts_.Now();
  {
    std::lock_guard lock(mu_);
    auto it = cache_.find(p);
    if (it != cache_.end() && Fresh(it->second, now)) return it->second.space;
  }
  // The query may take a while on a slow volume: never under the mutex.
  const sysinfo::DiskSpace d = opts_.Stat(p);
  diskguard::Space s{.Path = p,
                     .Free = d.known && d.free >= 0 ? d.free : -1,
                     .Total = d.known && d.total >= 0 ? d.total : -1};
  std::lock_guard lock(mu_);
  // Another task may have stored figures for p while this one asked, and
  // reserved on them since: those stay, or the reservations would be lost.
  if (auto it = cache_.find(p);
      it != cache_.end() && Fresh(it->second, opts_.Now())) {
    return it->second.space;
  }
  if (cache_.size() >= kPruneAt) {
    std::erase_if(cache_,
                  [&](const auto& kv) { return !Fresh(kv.second, now); });
  }
  cache_.insert_or_assign(std::move(p), Entry{s, now});
  return s;
}

void Guard::Forget() {
  std::lock_guard lock(mu_);
  cache_.clear();
}

std::optional<diskguard::Space> Guard::Lowest(
    int64_t margin, const std::vector<std::string>& paths) {
  std::optional<diskguard::Space> best;
  for (const std::string& path : paths) {
    diskguard::Space s = Space(path);
    if (!s.Known() || s.Headroom() >= margin) continue;
    if (!best || s.Headroom() < best->Headroom()) best = std::move(s);
  }
  return best;
}

core::Result<void> Guard::Check(std::string_view path) { return Room(path, 0); }

core::Result<void> Guard::Room(std::string_view path, int64_t need) {
  return Judge(Space(path), need);
}

core::Result<void> Guard::Take(std::string_view path, int64_t need) {
  if (path.empty()) return {};
  const std::string p = core::CleanPath(path);
  std::optional<diskguard::Space> read;
  // At most two rounds: the cached figures, else the ones just read.
  for (;;) {
    const core::Time now = opts_.Now();
    {
      std::lock_guard lock(mu_);
      Entry* e = Nearest(p, now);
      if (e == nullptr && read) {
        // Dropped again in between (Forget): keep them with the reservation.
        e = &cache_.insert_or_assign(p, Entry{*read, now}).first->second;
      }
      // Judged and lowered under one hold, so reservations add up.
      if (e != nullptr) {
        diskguard::Space& s = e->space;
        if (!s.Known()) return {};
        need = std::max<int64_t>(need, 0);
        if (auto r = Judge(s, need); !r) return r;
        s.Free -= need;
        return {};
      }
    }
    read = Space(p);
  }
}

Guard::Entry* Guard::Nearest(std::string_view p, core::Time now) {
  for (std::string at(p);;) {
    auto it = cache_.find(at);
    if (it != cache_.end() && Fresh(it->second, now)) return &it->second;
    std::string up = ParentOrSelf(at);
    if (up == at) return nullptr;
    at = std::move(up);
  }
}

std::shared_ptr<Guard> Default() {
  std::lock_guard lock(default_mu);
  std::shared_ptr<Guard>& g = DefaultSlot();
  if (!g) g = std::make_shared<Guard>();
  return g;
}

void SetDefault(std::shared_ptr<Guard> guard) {
  std::lock_guard lock(default_mu);
  DefaultSlot() = std::move(guard);
}

core::Result<void> Room(std::string_view path, int64_t bytes) {
  return Default()->Take(path, bytes);
}

}  // namespace lumbra::diskguard
