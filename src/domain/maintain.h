// The periodic upkeep of the open libraries: the manager's maintenance,
// the daily cache sweep, database compaction while the scheduler is idle,
// and the pruning of old job records.
#ifndef LUMBRA_DOMAIN_MAINTAIN_H_
#define LUMBRA_DOMAIN_MAINTAIN_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "jobs/options.h"

namespace lumbra::domain {

// The first pass comes this long after the loop starts, later ones this far
// apart.
inline constexpr std::chrono::minutes kMaintainFirst{1};
inline constexpr std::chrono::hours kMaintainEvery{6};
// The least time between two cache sweeps, two compactions and two prunings.
inline constexpr std::chrono::hours kUpkeepDaily{24};
// Finished jobs older than this are pruned.
inline constexpr std::chrono::hours kKeepJobs{24 * 7};

// What the loop works on; every function but Prune is required.
struct Upkeep {
  // The manager's maintenance of every open library.
  std::function<core::Result<void>(const core::Context&)> Maintain;
  // Removes the leftovers of the caches and the temporary folder.
  std::function<void(const core::Context&)> Sweep;
  // True when the scheduler has no job waiting, queued or running.
  std::function<bool()> Idle;
  // The ids of the open libraries.
  std::function<std::vector<std::string>()> Opened;
  // Compacts the library with that id unless it is not due; the bytes given
  // back.
  std::function<core::Result<int64_t>(const core::Context&, std::string_view)>
      Compact;
  // Removes the records of jobs finished before the time; absent when the
  // scheduler does not offer it.
  std::function<core::Result<void>(const core::Context&, core::Time)> Prune;
  std::function<core::Time()> Now;
  // The timer of the waits; empty: the real clock.
  jobs::AfterFunc After;
  // Receives the loop's log lines.
  std::function<void(std::string_view)> Log;
};

// Runs a pass after kMaintainFirst and then every kMaintainEvery until ctx
// ends: Maintain; Sweep when a day passed since the last (always on the
// first pass); Compact of each open library when a day passed since the last
// compaction and the scheduler is idle (else at the next pass); Prune of
// jobs finished over a week ago when a day passed since the last. Failures
// are logged, never those that come only from the ended context.
void MaintainLoop(const core::Context& ctx, const Upkeep& u);

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_MAINTAIN_H_
