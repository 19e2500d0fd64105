// The budgets of the media caches: copies within the library's limit,
// strips and waveforms within 512 MiB, partial files gone after a day, and
// the caches of libraries no longer known gone after a month.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/paths.h"
#include "preview/internal.h"
#include "preview/service.h"

namespace lumbra::preview {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kDefaultLimit = 2048 * kMiB;
constexpr int64_t kDerivedBudget = 512 * kMiB;
constexpr int64_t kDerivedFloor = 384 * kMiB;

struct Cached {
  std::string path;
  int64_t size = 0;
  core::Time used;
};

core::Time MTime(const struct stat& st) {
  return core::FromUnixMilli(int64_t{st.st_mtim.tv_sec} * 1000 +
                             st.st_mtim.tv_nsec / 1000000);
}

// The finished copies of a cache root, oldest first.
std::vector<Cached> Copies(const std::string& root) {
  std::vector<Cached> out;
  std::error_code ec;
  fs::directory_iterator it(core::Join(root, "proxies"), ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.starts_with(".") || name.find(".live.") != std::string::npos ||
        name.ends_with(".part")) {
      continue;
    }
    struct stat st {};
    const std::string path = it->path().string();
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({path, st.st_size, MTime(st)});
  }
  std::sort(out.begin(), out.end(),
            [](const Cached& a, const Cached& b) { return a.used < b.used; });
  return out;
}

bool Unfinished(std::string_view name) {
  if (name.ends_with(".part")) return true;
  return name.starts_with(".") &&
         (name.find(".part") != std::string_view::npos || name.ends_with(".tmp"));
}

// Whether folder is the cache of one library: only the four folders (and
// ".DS_Store"), at least one of them.
bool LibraryCache(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  int entries = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string name = it->path().filename().string();
    if (name == ".DS_Store") continue;
    if (std::find(std::begin(internal::kFolders), std::end(internal::kFolders),
                  name) == std::end(internal::kFolders) ||
        !it->is_directory(ec)) {
      return false;
    }
    ++entries;
  }
  return entries > 0;
}

// The newest modification time under folder (itself included) and the
// bytes of its files.
std::pair<core::Time, int64_t> TreeStat(const std::string& folder) {
  core::Time newest{};
  int64_t bytes = 0;
  auto note = [&](const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    newest = std::max(newest, MTime(st));
    if (S_ISREG(st.st_mode)) bytes += st.st_size;
  };
  note(folder);
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec);
  if (ec) return {newest, bytes};
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    note(it->path().string());
  }
  return {newest, bytes};
}

}  // namespace

std::pair<int64_t, int> Service::Usage(std::string_view library) {
  int64_t bytes = 0;
  auto copies = Copies(Root(library));
  for (const auto& c : copies) bytes += c.size;
  return {bytes, static_cast<int>(copies.size())};
}

int64_t Service::Sweep(std::string_view library) {
  int64_t budget = cfg_.Limit ? cfg_.Limit() : 0;
  if (budget <= 0) budget = kDefaultLimit;
  auto copies = Copies(Root(library));
  int64_t total = 0;
  for (const auto& c : copies) total += c.size;
  int64_t removed = 0;
  for (size_t i = 0; i < copies.size(); ++i) {
    if (budget >= total || i + 1 == copies.size()) break;
    if (Busy(copies[i].path)) continue;
    if (::unlink(copies[i].path.c_str()) == 0) {
      total -= copies[i].size;
      removed += copies[i].size;
    }
  }
  RemoveStaleLive(std::string(library));
  SweepDerived(std::string(library));
  if (removed > 0) {
    Logf(core::Sprintf("preview: cache over %d MB: removed %d MB",
                       budget / kMiB, removed / kMiB));
  }
  return removed;
}

std::pair<int, int64_t> Service::SweepDerived(const std::string& library) {
  struct Keyed {
    std::vector<std::string> paths;
    int64_t size = 0;
    core::Time used{};
  };
  std::map<std::string, Keyed> groups;
  int64_t total = 0;
  for (const char* folder : {"strips", "waves"}) {
    std::error_code ec;
    fs::directory_iterator it(core::Join(Root(library), folder), ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.starts_with(".")) continue;
      struct stat st {};
      const std::string path = it->path().string();
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      Keyed& g = groups[std::string(folder) + "/" + name.substr(0, name.find('.'))];
      g.paths.push_back(path);
      g.size += st.st_size;
      g.used = std::max(g.used, MTime(st));
      total += st.st_size;
    }
  }
  if (total <= kDerivedBudget) return {0, 0};
  std::vector<const Keyed*> order;
  for (const auto& [name, g] : groups) order.push_back(&g);
  std::sort(order.begin(), order.end(),
            [](const Keyed* a, const Keyed* b) { return a->used < b->used; });
  int files = 0;
  int64_t removed = 0;
  for (const Keyed* g : order) {
    if (total <= kDerivedFloor) break;
    for (const auto& path : g->paths) {
      if (::unlink(path.c_str()) == 0) ++files;
    }
    total -= g->size;
    removed += g->size;
  }
  if (removed > 0) {
    Logf(core::Sprintf("preview: strips and waveforms over %d MB: removed %d MB",
                       kDerivedBudget / kMiB, removed / kMiB));
  }
  return {files, removed};
}

std::pair<int, int64_t> Service::SweepUnfinished(const std::string& library,
                                                 core::Time now) {
  const std::string root = Root(library);
  int count = 0;
  int64_t bytes = 0;
  for (const char* folder : internal::kFolders) {
    std::error_code ec;
    fs::recursive_directory_iterator it(core::Join(root, folder), ec);
    if (ec) continue;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string path = it->path().string();
      if (!Unfinished(it->path().filename().string())) continue;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (now - MTime(st) < std::chrono::hours(24) || Busy(path) ||
          !core::Within(root, path)) {
        continue;
      }
      if (::unlink(path.c_str()) == 0) {
        ++count;
        bytes += st.st_size;
      }
    }
  }
  return {count, bytes};
}

bool Service::BusyUnder(const std::string& folder) {
  std::lock_guard lock(mu_);
  for (const auto& [path, n] : serving_) {
    if (n > 0 && core::WithinOrSame(folder, path)) return true;
  }
  for (const auto& [copy, m] : making_) {
    if (core::WithinOrSame(folder, copy)) return true;
  }
  return false;
}

std::pair<int, int64_t> Service::SweepCaches(
    const std::function<bool(std::string_view)>& known, core::Time now) {
  int count = 0;
  int64_t bytes = 0;
  if (cfg_.CacheDir.empty()) return {0, 0};
  std::error_code ec;
  fs::directory_iterator it(cfg_.CacheDir, ec);
  if (ec) return {0, 0};
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  for (const auto& entry : entries) {
    const std::string name = entry.filename().string();
    if (!core::OneName(name) || !LibraryCache(entry)) continue;
    if (name != "_invalid" && !(known && known(name))) {
      auto [newest, size] = TreeStat(entry.string());
      if (now - newest < std::chrono::hours(24 * 30) ||
          BusyUnder(entry.string())) {
        continue;
      }
      std::error_code rm;
      fs::remove_all(entry, rm);
      if (rm) continue;
      Logf(core::Sprintf(
          "preview: removed the cache of library %s, unknown and unused for "
          "%d days (%d MB)",
          name, 30, size / kMiB));
      ++count;
      bytes += size;
      continue;
    }
    auto [n1, b1] = SweepUnfinished(name, now);
    auto [n2, b2] = SweepDerived(name);
    count += n1 + n2;
    bytes += b1 + b2;
  }
  return {count, bytes};
}

}  // namespace lumbra::preview
