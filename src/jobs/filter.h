// A selection of jobs, used by List and by the Store.
#ifndef LUMBRA_JOBS_FILTER_H_
#define LUMBRA_JOBS_FILTER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/timeutil.h"
#include "jobs/records.h"

namespace lumbra::jobs {

struct Filter {
  // Missing: the live states "waiting", "queued", "running", "interrupted".
  // Present but empty: nothing.
  std::optional<std::vector<jobs::State>> States;
  jobs::Lane Lane;    // when not empty, must equal the job's
  std::string Owner;  // ending in ":" selects by prefix, else exact when set
  std::string Kind;   // when not empty, must equal the job's
  core::Time Since{}; // when set, the job must not be created earlier
  // Present (even empty): the job's id must be in it.
  std::optional<std::vector<std::string>> IDs;
  int64_t Limit = 0;  // no part of Match; List and the Store apply it

  // True when the filter selects the job.
  bool Match(const Job& job) const;
};

// Every state a job can have, for loading a job whatever its state.
std::vector<State> AllStates();

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_FILTER_H_
