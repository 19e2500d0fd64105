#include "jobs/filter.h"

#include <algorithm>

namespace lumbra::jobs {

bool Filter::Match(const Job& job) const {
  if (States) {
    if (std::find(States->begin(), States->end(), job.State) == States->end()) return false;
  } else if (!Live(job.State)) {
    return false;
  }
  if (!Lane.empty() && Lane != job.Lane) return false;
  if (!Kind.empty() && Kind != job.Kind) return false;
  if (!Owner.empty()) {
    if (Owner.back() == ':') {
      if (!job.Owner.starts_with(Owner)) return false;
    } else if (Owner != job.Owner) {
      return false;
    }
  }
  if (IDs && std::find(IDs->begin(), IDs->end(), job.ID) == IDs->end()) return false;
  if (Since != core::Time{} && job.Created < Since) return false;
  return true;
}

std::vector<State> AllStates() {
  return {State(kWaiting),   State(kQueued),    State(kRunning),    State(kSucceeded),
          State(kFailed),    State(kCancelled), State(kInterrupted)};
}

}  // namespace lumbra::jobs
