// A Store kept in memory: the scheduler's persistence for tests and for tools
// that need no database. It keeps the same contract as the app database.
#ifndef LUMBRA_JOBS_MEMSTORE_H_
#define LUMBRA_JOBS_MEMSTORE_H_

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/store.h"

namespace lumbra::jobs {

class MemStore : public Store {
 public:
  core::Result<void> DeleteJobs(const core::Context& ctx, core::Time before) override;
  core::Result<std::vector<Job>> LoadJobs(const core::Context& ctx, const Filter& filter) override;
  // Refuses a job without ID or Kind (core::ErrInvalidRequest).
  core::Result<void> SaveJob(const core::Context& ctx, const Job& job) override;
  // Refuses the whole group when one job lacks its ID or Kind.
  core::Result<void> SaveJobs(const core::Context& ctx, const std::vector<Job>& jobs) override;

 private:
  std::mutex mu_;
  std::map<std::string, Job> jobs_;
};

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_MEMSTORE_H_
