// The large versions of thumbnails and their pruning.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "atomicfile/write.h"
#include "core/paths.h"
#include "thumbs/generator.h"
#include "thumbs/generator_internal.h"

namespace lumbra::thumbs {

namespace {

constexpr int kHiSize = 1024;
constexpr double kHiQuality = 0.75;
constexpr int kHiPruneEvery = 64;
constexpr int64_t kHiLimit = 1073741824;

// The large versions being made in the process, by hi base.
struct Making {
  std::mutex mu;
  std::condition_variable done;
  std::set<std::string, std::less<>> bases;
};
Making& making() {
  static Making* m = new Making;
  return *m;
}

// Large versions written in the process.
std::atomic<uint64_t> g_hi_writes{0};

// The path when the file exists, its access and change times set to now.
bool touch(const std::string& path) {
  return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0;
}

}  // namespace

void PruneHi(const std::string& folder, int64_t limit) {
  struct Entry {
    std::string path;
    int64_t size;
    std::filesystem::file_time_type mod;
  };
  std::vector<Entry> entries;
  int64_t total = 0;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(
      folder, std::filesystem::directory_options::skip_permission_denied, ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code e;
    if (!it->is_regular_file(e) || e) continue;
    if (it->path().filename().string().find(".hi-") == std::string::npos)
      continue;
    const auto size = it->file_size(e);
    if (e) continue;
    const auto mod = it->last_write_time(e);
    if (e) continue;
    entries.push_back({it->path().string(), static_cast<int64_t>(size), mod});
    total += static_cast<int64_t>(size);
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.mod < b.mod; });
  for (const Entry& e : entries) {
    if (total <= limit) break;
    std::error_code rm;
    if (std::filesystem::remove(e.path, rm) && !rm) total -= e.size;
  }
}

core::Result<std::string> Generator::EnsureHi(const std::string& source,
                                              const std::string& hi_base) {
  Making& m = making();
  for (;;) {
    for (const char* ext : {".jpg", ".png"}) {
      if (std::string path = hi_base + ext; touch(path)) return path;
    }
    std::unique_lock lock(m.mu);
    if (m.bases.contains(hi_base)) {
      m.done.wait(lock, [&] { return !m.bases.contains(hi_base); });
      continue;
    }
    m.bases.insert(hi_base);
    break;
  }
  // Whatever happens below, the entry goes and the waiters wake.
  struct Release {
    Making& m;
    const std::string& base;
    ~Release() {
      {
        std::lock_guard lock(m.mu);
        m.bases.erase(base);
      }
      m.done.notify_all();
    }
  } release{m, hi_base};

  auto made = internal::Native(source, kHiSize, kHiQuality);
  if (!made && core::Is(made.error(), ErrNoNativeDecoder))
    made = internal::Portable(source, kHiSize, kHiQuality);
  if (!made) return core::Fail(made.error());
  const std::string target = hi_base + (made->Transparent ? ".png" : ".jpg");
  if (auto w = atomicfile::WriteRuntime(target, made->Bytes, 0644); !w)
    return core::Fail(w.error());
  if (++g_hi_writes % kHiPruneEvery == 0)
    startPrune(core::Dir(core::Dir(hi_base)));
  return target;
}

void Generator::startPrune(const std::string& folder) {
  std::unique_lock lock(prune_mu_, std::try_to_lock);
  // A prune still being started or joined elsewhere covers this one.
  if (!lock.owns_lock()) return;
  if (prune_.joinable()) {
    if (pruning_.load()) return;  // the last prune is still running
    prune_.join();
  }
  pruning_ = true;
  prune_ = std::thread([this, folder] {
    PruneHi(folder, kHiLimit);
    pruning_ = false;
  });
}

}  // namespace lumbra::thumbs
