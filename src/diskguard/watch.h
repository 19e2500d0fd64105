// The free-space watch: looks at the folders the program writes to, holds the
// background lanes of the job scheduler while any of them is below its floor,
// releases them once every folder has a margin again, and tells of each
// change of that state.
#ifndef LUMBRA_DISKGUARD_WATCH_H_
#define LUMBRA_DISKGUARD_WATCH_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "diskguard/guard.h"
#include "diskguard/held.h"
#include "diskguard/space.h"
#include "jobs/records.h"

namespace lumbra::diskguard {

class PokeSlot;

// Free space above the floor every folder needs before a low watch turns
// back: 500,000,000 bytes.
inline constexpr int64_t kRoomMargin = 500000000;

// The watch's state: low, with the figures of the lowest folder; or not low,
// with an empty Space.
struct Status {
  bool Low = false;
  diskguard::Space Space;
};

// The event "disk.changed", carrying the watch's new status.
struct Changed : core::Event {
  diskguard::Status Status;
  std::string_view Topic() const override { return "disk.changed"; }
};

struct WatchOptions {
  // The guard whose figures the watch reads; a fresh one when unset.
  std::shared_ptr<diskguard::Guard> Guard;
  // The folders to watch, asked at every check; none when unset.
  std::function<std::vector<std::string>()> Paths;
  // The scheduler's hold; optional.
  Holder Sched;
  // Called with the new status when it changes; optional.
  std::function<void(const diskguard::Status&)> Changed;
  // The period between checks; 60 s when not above 0.
  core::Time::duration Every{};
  // Receives the watch's log lines; default the general log.
  std::function<void(std::string_view line)> Logf;
};

class Watch {
 public:
  explicit Watch(WatchOptions opts);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // The guard the watch reads.
  std::shared_ptr<diskguard::Guard> Guard() const { return opts_.Guard; }
  // Checks at once, then at every tick of Every and at every poke, until ctx
  // is done.
  void Run(const core::Context& ctx);
  // Asks for a check soon; never waits. A pending poke absorbs further ones.
  void Poke();
  // Space was freed: while low, and at most once in 2 seconds, empties the
  // guard's cache and pokes.
  void Freed();
  // A job changed: pokes when it is running in a held lane below the lane's
  // level. Events carrying a streamed part of a result are ignored.
  void JobUpdated(const jobs::Updated& ev);
  // The current status.
  diskguard::Status Status() const;
  // Looks at every folder and updates the status, the hold, the log and
  // Changed. Runs on the watch's own task.
  diskguard::Status Check();
  // The guard's Check of path.
  core::Result<void> Room(std::string_view path);

 private:
  friend bool TakePokeForTest(Watch& w);

  WatchOptions opts_;
  std::shared_ptr<PokeSlot> pokes_;
  mutable std::mutex mu_;
  diskguard::Status status_;
  std::optional<core::Time> forced_;  // the last forced re-check by Freed
};

// Takes the watch's pending poke without waiting: true when there was one.
// For tests.
bool TakePokeForTest(Watch& w);

}  // namespace lumbra::diskguard

#endif  // LUMBRA_DISKGUARD_WATCH_H_
