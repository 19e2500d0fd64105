// What the domain gives the free-space watch: the folders it looks at, the
// scheduler's hold, "disk.changed" on the bus and the events that poke it;
// and the folders beside known libraries where interrupted restores leave
// their work.
#ifndef LUMBRA_DOMAIN_DISK_WATCH_H_
#define LUMBRA_DOMAIN_DISK_WATCH_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "diskguard/guard.h"
#include "diskguard/held.h"
#include "diskguard/watch.h"
#include "jobs/scheduler.h"
#include "library/model/events.h"

namespace lumbra::domain {

// How long the guard keeps a volume's figures.
inline constexpr std::chrono::seconds kDiskStatsTTL{10};
// How often the watch looks.
inline constexpr std::chrono::seconds kDiskEvery{60};

struct DiskWatchOptions {
  std::shared_ptr<diskguard::Guard> Guard;
  // The folders to look at, asked at every check.
  std::function<std::vector<std::string>()> Paths;
  // The hold of the scheduler's background lanes; may be empty.
  diskguard::Holder Hold;
  // Where "disk.changed" goes.
  core::Bus* Bus = nullptr;
  // The watch's log; empty: the general log.
  std::function<void(std::string_view)> Logf;
};

// The watch: checks every 60 s (while its Run runs) and publishes every
// change of its status as diskguard::Changed on the bus.
std::unique_ptr<diskguard::Watch> NewDiskWatch(DiskWatchOptions opts);

// The hold of sched's lanes when it can hold them (the program's own
// scheduler); an empty holder otherwise.
diskguard::Holder HolderOf(jobs::Scheduler* sched);

// Subscribes the watch to "job.updated" (a job running on a held lane pokes
// it) and "library.content" (changed items may have freed space).
std::vector<core::Unsubscribe> WireDiskWatch(diskguard::Watch* watch, core::Bus* bus);

// The data folder, the cache folder, the model folder when it is set, then
// the folders of the open libraries.
std::vector<std::string> diskPaths(std::string_view data, std::string_view cache,
                                   std::string_view models,
                                   const std::vector<std::string>& libraries);

// The folders holding the known libraries that have a path and are not
// missing, each once, in the order first met.
std::vector<std::string> restoreParents(const std::vector<library::Info>& known);

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_DISK_WATCH_H_
