#include "library/upkeep/leftovers.h"
#include "library/upkeep/leftovers_internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "core/format.h"
#include "library/item_files.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

namespace fs = std::filesystem;

namespace {

std::string_view lastElement(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

std::vector<std::string_view> split(std::string_view rel) {
  std::vector<std::string_view> out;
  while (!rel.empty()) {
    size_t slash = rel.find('/');
    out.push_back(rel.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return out;
}

core::Time mtimeOf(const struct stat& st) {
  return core::Time(std::chrono::duration_cast<core::Time::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) +
      std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

void walkTree(const core::Context& ctx, const std::string& path,
              const struct stat& st, TreeStat& out) {
  if (mtimeOf(st) > out.Newest) out.Newest = mtimeOf(st);
  if (S_ISREG(st.st_mode)) {
    out.Bytes += st.st_size;
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (ctx.Done()) break;
    std::string child = path + "/" + std::string(name);
    struct stat cst;
    if (::lstat(child.c_str(), &cst) != 0) continue;
    walkTree(ctx, child, cst, out);
  }
  ::closedir(d);
}

// The sweeps of the open libraries: when each was last swept, and the lock
// that lets one sweep of a library run at a time. Keyed by the library's
// own shared block, so a library opened later never inherits an entry.
struct SweepState {
  std::mutex running;
  core::Time swept{};
};

std::mutex registry_mu;
std::map<std::weak_ptr<Library>, std::shared_ptr<SweepState>,
         std::owner_less<std::weak_ptr<Library>>>
    registry;
// Libraries swept without a shared pointer at hand (tests, tools), by
// address: only while the sweep runs.
std::map<const Library*, std::shared_ptr<SweepState>> by_address;

std::shared_ptr<SweepState> stateOf(const Library& lib) {
  std::lock_guard lock(registry_mu);
  for (auto it = registry.begin(); it != registry.end();) {
    if (it->first.expired()) {
      it = registry.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [weak, state] : registry) {
    if (auto held = weak.lock(); held.get() == &lib) return state;
  }
  auto& state = by_address[&lib];
  if (!state) state = std::make_shared<SweepState>();
  return state;
}

struct Sweeper {
  const core::Context& ctx;
  const std::string& root;
  core::Time cutoff;
  SweepResult out;

  void walk(const std::string& rel) {
    const std::string dir = rel.empty() ? root : root + "/" + rel;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    for (const std::string& name : names) {
      if (ctx.Done()) return;
      std::string child = rel.empty() ? name : rel + "/" + name;
      if (child == "backup") continue;  // backups are the backup's business
      std::string path = root + "/" + child;
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) continue;
      const bool is_dir = S_ISDIR(st.st_mode);
      if (Leftover(child, is_dir)) {
        take(path, st);
      } else if (is_dir) {
        walk(child);
      }
    }
  }

  void take(const std::string& path, const struct stat& st) {
    TreeStat ts;
    walkTree(ctx, path, st, ts);
    if (ctx.Done() || ts.Newest > cutoff) return;
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) {
      if (!out.Err) {
        out.Err = core::Errorf("library: sweeping %s: %s", path, ec.message());
      }
      return;
    }
    ++out.Count;
    out.Bytes += ts.Bytes;
  }
};

const std::regex& captureName() {
  static const std::regex re("^(\\.attachments|attachments\\.old)-[0-9]+$");
  return re;
}

}  // namespace

std::string captureOf(std::string_view rel) {
  std::vector<std::string_view> parts = split(rel);
  if (parts.size() != 3 || parts[0] != "items") return "";
  if (!store::sqlitedb::ValidID(parts[1])) return "";
  if (!std::regex_match(parts[2].begin(), parts[2].end(), captureName())) {
    return "";
  }
  return std::string(parts[1]);
}

bool Leftover(std::string_view rel, bool is_dir) {
  std::string_view last = lastElement(rel);
  if (last.starts_with(kPartialPrefix)) return true;
  if (last.size() >= 6 && last.starts_with(".") && last.ends_with(".tmp")) {
    return true;
  }
  return is_dir && !captureOf(rel).empty();
}

TreeStat treeStat(const core::Context& ctx, const std::string& path) {
  TreeStat out;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) walkTree(ctx, path, st, out);
  return out;
}

SweepResult SweepLeftovers(Library& lib, const core::Context& ctx,
                           std::chrono::milliseconds min_age) {
  std::shared_ptr<SweepState> state = stateOf(lib);
  std::lock_guard running(state->running);
  const core::Time now = internal::Now(lib);
  Sweeper sweeper{.ctx = ctx, .root = lib.Dir(), .cutoff = now - min_age};
  sweeper.walk("");
  {
    std::lock_guard lock(registry_mu);
    state->swept = now;
    by_address.erase(&lib);
  }
  if (auto err = ctx.Err(); err && !sweeper.out.Err) sweeper.out.Err = *err;
  return sweeper.out;
}

bool SweepDue(const LibraryPtr& lib) {
  if (lib == nullptr) return false;
  std::shared_ptr<SweepState> state;
  {
    std::lock_guard lock(registry_mu);
    auto& slot = registry[lib];
    if (!slot) {
      // A sweep made before the library was known by its shared pointer.
      auto found = by_address.find(lib.get());
      slot = found != by_address.end() ? found->second
                                       : std::make_shared<SweepState>();
    }
    state = slot;
    if (state->swept == core::Time{}) return true;
  }
  return internal::Now(*lib) - state->swept >= kSweepEvery;
}

}  // namespace lumbra::library
