// What became of an add: a job id of the scheduler turned into one record
// (JobItem) with the job's state, its error, the item it made and whether
// that was already there, following a download to the import it led to;
// the waits the adding routes use; and which jobs each paired browser may
// read.
#ifndef LUMBRA_API_JOBS_H_
#define LUMBRA_API_JOBS_H_

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/server.h"
#include "core/context.h"
#include "core/json.h"
#include "library/model/item.h"

namespace lumbra::api {

// The page capture that follows a link import: only these four are filled.
struct CaptureState {
  std::string Job, Kind, State, Error;
};

// One add job's state; written as the JSON keys "job", "kind", "state",
// "error", "next", "item", "existing", "merged", "capture".
struct JobItem {
  std::string Job;    // the id asked about
  std::string Kind;   // of the last job looked at
  std::string State;  // of the last job looked at
  std::string Error;  // its error's message
  std::string Next;   // the import a download led to
  std::optional<library::Item> Item;  // made or found; tags not looked up
  bool Existing = false;
  std::string Merged;  // the merge report as JSON text; "" when none
  std::optional<CaptureState> Capture;
  std::string Lib;  // the item's library; never written
};

// The JSON record of a JobItem.
core::Json JobItemJSON(const JobItem& j);

// Reads add jobs from the scheduler and their items from the libraries.
class JobReader {
 public:
  JobReader(jobs::Scheduler* sched, LibrarySource libs,
            std::function<std::string(std::string_view)> capture_of)
      : sched_(sched), libs_(std::move(libs)), capture_of_(std::move(capture_of)) {}

  using Deadline = std::chrono::steady_clock::time_point;
  using StopTest = std::function<bool(const JobItem&, bool found)>;

  // The job's record, following at most four jobs along a download's chain;
  // found false when the scheduler does not know the (last) id.
  std::pair<JobItem, bool> Resolve(const core::Context& ctx,
                                   std::string_view id) const;
  // Resolves now and then every interval until stop says so (true), or the
  // deadline passes or ctx ends (false). Resolves at least once.
  std::pair<JobItem, bool> Until(const core::Context& ctx, std::string_view id,
                                 Deadline deadline,
                                 std::chrono::milliseconds interval,
                                 const StopTest& stop) const;
  // Until an answer: not found, an item, or a failure without a next job.
  JobItem WaitJob(const core::Context& ctx, std::string_view id,
                  Deadline deadline) const;
  // Whether the job went in: an item, or succeeded, at the last look.
  bool Settled(const core::Context& ctx, std::string_view id,
               Deadline deadline) const;
  // Waits up to 10 minutes for every job in order, then calls done once:
  // true when there was at least one job and every one went in.
  void Settle(const std::vector<std::string>& ids,
              const std::function<void(bool)>& done) const;

  // The library a job works on: the open library its owner names, else the
  // current one; null when none.
  std::shared_ptr<library::Library> JobLib(std::string_view owner) const;

 private:
  jobs::Scheduler* sched_;
  LibrarySource libs_;
  std::function<std::string(std::string_view)> capture_of_;
};

// The jobs each paired browser may read: those its adds were answered with
// and those they led to. At most kPerClient ids per browser, oldest dropped.
class JobOwners {
 public:
  static constexpr size_t kPerClient = 4096;

  void Add(std::string_view client, std::string_view job);
  bool Owns(std::string_view client, std::string_view job) const;

 private:
  struct Owned {
    std::set<std::string, std::less<>> ids;
    std::deque<std::string> order;
  };
  mutable std::mutex mu_;
  std::map<std::string, Owned, std::less<>> by_client_;
};

}  // namespace lumbra::api

#endif  // LUMBRA_API_JOBS_H_
