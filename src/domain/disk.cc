// The disk watch and the sweeps of leftovers.
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/format.h"
#include "core/log.h"
#include "diskguard/guard.h"
#include "diskguard/watch.h"
#include "domain/disk_watch.h"
#include "domain/library.h"
#include "domain/sweep.h"
#include "jobs/scheduler.h"
#include "library/library.h"
#include "platform/volumes.h"
#include "preview/service.h"
#include "settings/store.h"
#include "sysinfo/sysinfo.h"

namespace lumbra::domain {
namespace {

constexpr int64_t kMB = 1048576;

}  // namespace

void Library::newDisk() {
  sysinfo::UseVolumeAvailable(platform::VolumeAvailable);
  diskguard::Options go;
  go.TTL = kDiskStatsTTL;
  auto guard = std::make_shared<diskguard::Guard>(go);
  DiskWatchOptions o;
  o.Guard = guard;
  o.Paths = [this] { return diskPaths(); };
  o.Hold = HolderOf(Sched);
  o.Bus = Bus.get();
  Disk = NewDiskWatch(std::move(o));
  diskguard::SetDefault(guard);
  for (auto& off : WireDiskWatch(Disk.get(), Bus.get())) keep(std::move(off));
}

void Library::watchDisk(const core::Context& ctx) { Disk->Run(ctx); }

std::vector<std::string> Library::diskPaths() const {
  std::string models;
  if (Settings) models = Settings->Get().Models.Root;
  std::vector<std::string> libraries;
  if (Libraries) {
    for (const auto& lib : Libraries->Opened()) libraries.push_back(lib->Dir());
  }
  return domain::diskPaths(DataDir, CacheDir, models, libraries);
}

void Library::sweepCaches() {
  const core::Time now = std::chrono::system_clock::now();
  std::vector<library::Info> known;
  if (Libraries) known = Libraries->List();
  Swept left = sweepLeftovers(CacheDir, tempFolder(), restoreParents(known), now);
  if (left.count > 0) {
    core::Log(core::kInfo, core::Sprintf("caches: removed %d leftovers of interrupted work (%d MB)",
                                         left.count, left.bytes / kMB));
  }
  if (Previews && Libraries) {
    std::set<std::string, std::less<>> ids;
    for (const auto& info : known) ids.insert(info.ID);
    for (const auto& lib : Libraries->Opened()) ids.insert(lib->ID());
    auto [count, bytes] = Previews->SweepCaches(
        [&ids](std::string_view id) { return ids.find(id) != ids.end(); }, now);
    if (count > 0) {
      core::Log(core::kInfo,
                core::Sprintf("caches: removed %d leftovers, old strips and waveforms, caches "
                              "of unknown libraries (%d MB)",
                              count, bytes / kMB));
    }
  }
  if (!CacheDir.empty()) {
    Swept models = sweepCompiled((std::filesystem::path(CacheDir) / "coreml").string(), now);
    if (models.count > 0) {
      core::Log(core::kInfo, core::Sprintf("caches: removed %d compiled models no longer used (%d MB)",
                                           models.count, models.bytes / kMB));
    }
  }
}

void Library::forgetCompiled(std::string_view model_id) {
  if (CacheDir.empty()) return;
  std::filesystem::path dir =
      std::filesystem::path(CacheDir) / "coreml" / compiledFolder(model_id);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) return;
  std::filesystem::remove_all(dir, ec);
  if (ec) {
    core::Log(core::kWarning, core::Sprintf("models: removing %s compiled: %v",
                                            std::string(model_id), ec.message()));
  }
}

}  // namespace lumbra::domain
