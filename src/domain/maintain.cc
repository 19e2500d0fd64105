#include "domain/maintain.h"

#include <optional>

#include "core/format.h"
#include "domain/sleep.h"

namespace lumbra::domain {

namespace {

// True when a day has passed since `last`, or there was no last time.
bool DayPassed(const std::optional<core::Time>& last, core::Time now) {
  return !last || now - *last >= kUpkeepDaily;
}

void CompactAll(const core::Context& ctx, const Upkeep& u) {
  for (const auto& id : u.Opened()) {
    auto freed = u.Compact(ctx, id);
    if (!freed) {
      if (!ctx.Done()) u.Log(core::Sprintf("library %s: %v", id, freed.error()));
    } else if (*freed > 0) {
      u.Log(core::Sprintf("library %s: compacted, %d MB given back", id,
                          *freed / (1024 * 1024)));
    }
  }
}

}  // namespace

void MaintainLoop(const core::Context& ctx, const Upkeep& u) {
  std::optional<core::Time> swept, compacted, pruned;
  core::Time::duration wait = kMaintainFirst;
  while (Sleep(ctx, u.After, wait)) {
    wait = kMaintainEvery;
    if (auto done = u.Maintain(ctx); !done && !ctx.Done()) {
      u.Log(core::Sprintf("library: maintenance: %v", done.error()));
    }
    if (ctx.Done()) return;
    if (DayPassed(swept, u.Now())) {
      u.Sweep(ctx);
      swept = u.Now();
    }
    if (DayPassed(compacted, u.Now()) && u.Idle()) {
      CompactAll(ctx, u);
      compacted = u.Now();
    }
    if (u.Prune && DayPassed(pruned, u.Now())) {
      const core::Time now = u.Now();
      pruned = now;
      if (auto done = u.Prune(ctx, now - kKeepJobs); !done && !ctx.Done()) {
        u.Log(core::Sprintf("jobs: housekeeping: %v", done.error()));
      }
    }
  }
}

}  // namespace lumbra::domain
