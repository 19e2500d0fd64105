#include "jobs/options.h"

#include <algorithm>
#include <utility>

#include "core/id.h"
#include "core/log.h"

namespace lumbra::jobs {

Duration DefaultRetryDelay(int64_t attempt) {
  int64_t seconds = std::clamp<int64_t>(attempt, 0, 30);
  return std::chrono::duration_cast<Duration>(std::chrono::seconds(seconds));
}

Options WithDefaults(Options opts) {
  if (!opts.NewID) opts.NewID = [] { return core::NewID(); };
  if (!opts.Now) opts.Now = [] { return std::chrono::system_clock::now(); };
  if (opts.ProgressEvery <= Duration::zero()) opts.ProgressEvery = std::chrono::milliseconds(100);
  if (!opts.RetryDelay) opts.RetryDelay = DefaultRetryDelay;
  if (opts.KeepFinished <= 0) opts.KeepFinished = 200;
  if (!opts.Logf) {
    opts.Logf = [](std::string_view line) { core::Log(core::kWarning, line); };
  }
  return opts;
}

}  // namespace lumbra::jobs
