// Job persistence: what the scheduler requires of its store. The app database
// implements it on SQLite; MemStore (memstore.h) keeps it in memory.
#ifndef LUMBRA_JOBS_STORE_H_
#define LUMBRA_JOBS_STORE_H_

#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "jobs/filter.h"
#include "jobs/records.h"

namespace lumbra::jobs {

// Every operation may be called from any thread, also at the same time.
class Store {
 public:
  virtual ~Store() = default;

  // Deletes the jobs in "succeeded", "failed" or "cancelled" whose Finished is
  // set and before `before`, except those that a kept job names in its After,
  // directly or through a chain of such names.
  virtual core::Result<void> DeleteJobs(const core::Context& ctx, core::Time before) = 0;

  // The stored jobs that filter.Match selects (no States: the live states),
  // ordered by Created and then by ID, at most filter.Limit when it is above 0.
  virtual core::Result<std::vector<Job>> LoadJobs(const core::Context& ctx,
                                                  const Filter& filter) = 0;

  // Stores every field of job and its After list (in order), replacing what
  // was stored under the same ID.
  virtual core::Result<void> SaveJob(const core::Context& ctx, const Job& job) = 0;

  // Stores the jobs in order as SaveJob would, all in one transaction: either
  // every one is stored or, on failure, none. A job may appear more than once;
  // its last copy is what stays stored.
  virtual core::Result<void> SaveJobs(const core::Context& ctx, const std::vector<Job>& jobs) = 0;
};

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_STORE_H_
