// The interface that subsystems hold to hand background work to the scheduler.
#ifndef LUMBRA_JOBS_SCHEDULER_H_
#define LUMBRA_JOBS_SCHEDULER_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "jobs/executor.h"
#include "jobs/filter.h"
#include "jobs/records.h"

namespace lumbra::jobs {

class Scheduler {
 public:
  virtual ~Scheduler() = default;

  // Cancels a job: a running one through its context, a queued, waiting or
  // interrupted one at once. A finished or only stored job is left as it is.
  // ErrNoSuchJob when neither memory nor the store knows the id; ErrClosed
  // once Close began.
  virtual core::Result<void> Cancel(const core::Context& ctx, std::string_view id) = 0;
  // Stops the scheduler: no new work, running attempts end "interrupted",
  // every pending change saved and published. Always succeeds. Waits for every
  // executor, so it must not be called from one.
  virtual core::Result<void> Close() = 0;
  // A copy of the job, from memory or else from the store.
  virtual core::Result<Job> Get(const core::Context& ctx, std::string_view id) = 0;
  // True when no job is "waiting", "queued" or "running".
  virtual bool Idle() = 0;
  // The jobs filter selects, ordered by Created and then by ID.
  virtual core::Result<std::vector<Job>> List(const core::Context& ctx, const Filter& filter) = 0;
  // Sets the executor of a kind, replacing an earlier one.
  virtual void Register(std::string_view kind, std::shared_ptr<Executor> executor) = 0;
  // Starts a failed, cancelled or interrupted job again, with a new series of
  // attempts.
  virtual core::Result<void> Retry(const core::Context& ctx, std::string_view id) = 0;
  // Takes over the stored live jobs and starts dispatching.
  virtual core::Result<void> Start(const core::Context& ctx) = 0;
  // Submits one job; returns its id once the job is saved, so that a job
  // reported queued survives a crash.
  virtual core::Result<std::string> Submit(const core::Context& ctx, const Spec& spec) = 0;
  // Submits several jobs at once; returns each node's key with its job's id,
  // once every one of them is saved.
  virtual core::Result<std::map<std::string, std::string>> SubmitGraph(
      const core::Context& ctx, const std::vector<Node>& nodes) = 0;
};

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_SCHEDULER_H_
