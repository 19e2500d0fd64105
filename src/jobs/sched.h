// The job scheduler: lanes with fixed slots, one dispatch loop, one thread per
// running attempt, every change saved and published through the outbox.
//
// Threads, all std::jthread owned here: the outbox writer and the retry timer
// (started by New), the dispatch loop (started by Start) and one per running
// attempt (Tasks, which keeps the threads of ended attempts for the next ones).
// Close joins them in the reverse order.
//
// Saves: every save goes through the outbox, whose writer saves it in a group
// with the others appended meanwhile, in one transaction. Submit hands its
// new rows to the writer (Outbox::Commit) and waits for their group's commit
// before the jobs enter memory and before it returns, so a job reported
// queued survives a crash while submissions made meanwhile share a commit.
// Every later change is appended without waiting; no thread holding mu_ and
// no dispatch waits for a save.
//
// Lock order: mu_, then the outbox's lock; the outbox thread never takes mu_
// and saves with no lock of the outbox held.
#ifndef LUMBRA_JOBS_SCHED_H_
#define LUMBRA_JOBS_SCHED_H_

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "jobs/entry.h"
#include "jobs/executor.h"
#include "jobs/filter.h"
#include "jobs/options.h"
#include "jobs/outbox.h"
#include "jobs/records.h"
#include "jobs/scheduler.h"
#include "jobs/tasks.h"
#include "jobs/timer.h"
#include "jobs/wake.h"

namespace lumbra::jobs {

class Sched;

// Makes the scheduler and starts its outbox; dispatch waits for Start. Without
// a Store it stops the program with "jobs.New: no Store".
std::unique_ptr<Sched> New(Options opts);

class Sched final : public Scheduler {
 public:
  Sched(const Sched&) = delete;
  Sched& operator=(const Sched&) = delete;
  // Closes the scheduler.
  ~Sched() override;

  core::Result<void> Cancel(const core::Context& ctx, std::string_view id) override;
  core::Result<void> Close() override;
  core::Result<Job> Get(const core::Context& ctx, std::string_view id) override;
  bool Idle() override;
  core::Result<std::vector<Job>> List(const core::Context& ctx, const Filter& filter) override;
  void Register(std::string_view kind, std::shared_ptr<Executor> executor) override;
  core::Result<void> Retry(const core::Context& ctx, std::string_view id) override;
  core::Result<void> Start(const core::Context& ctx) override;
  core::Result<std::string> Submit(const core::Context& ctx, const Spec& spec) override;
  core::Result<std::map<std::string, std::string>> SubmitGraph(
      const core::Context& ctx, const std::vector<Node>& nodes) override;

  // HoldFor with the empty holder name.
  void Hold(const std::map<Lane, Priority>& levels);
  // Sets (or, with no levels, removes) one holder's levels. A lane held at
  // level L starts only jobs of priority L or above; running jobs go on.
  void HoldFor(std::string_view holder, const std::map<Lane, Priority>& levels);
  // Deletes stored finished jobs older than `before` and forgets the final
  // states of jobs that finished more than an hour ago and nothing waits for.
  core::Result<void> Prune(const core::Context& ctx, core::Time before);
  // Waits until every change made before it was saved and published.
  void Flush();

 private:
  friend std::unique_ptr<Sched> New(Options opts);
  struct DoneJob {
    State state;
    core::Time finished;
  };

  explicit Sched(Options opts);

  // Dispatch (sched.cc).
  void Loop(const core::Context& ctx);
  void Dispatch();
  void DispatchLocked(std::vector<std::string>& lines);
  void Poke();
  int SlotsOf(const Lane& lane) const;
  void Queue(Entry* e);
  void Unqueue(Entry* e);
  void PushReady(Entry* e);
  void ReadyDue();
  void Out(const Entry& e, std::string chunk, bool save);
  std::vector<Job> ActiveJobs() const;
  Entry* Find(std::string_view id) const;
  // The state of id from memory, else from done_; empty when unknown.
  std::string KnownState(const std::string& id) const;

  // Attempts (run.cc).
  void StartLocked(Entry* e);
  void Execute(const core::Context& ctx, const std::string& id, uint64_t run,
               std::shared_ptr<Executor> exec, const Job& job);
  void ReportProgress(const std::string& id, uint64_t run, const Progress& p);
  void ReportChunk(const std::string& id, uint64_t run, std::string_view chunk);
  void FinishRun(const std::string& id, uint64_t run, core::Result<std::string> result);
  void FinishRunLocked(Entry* e, core::Result<std::string> result);
  void FinishLocked(Entry* e, std::string_view state, std::optional<Error> err);
  void Retire(Entry* e);
  // Marks why e's attempt ends and hands out its cancel function, to be
  // called after mu_ is released (a context runs its callbacks at once).
  void CancelAttempt(Entry* e, const core::Error& cause,
                     std::vector<std::function<void()>>& cancels);

  // Dependencies (submit.cc).
  core::Result<void> LookupDone(const core::Context& ctx, const std::vector<std::string>& ids);
  void Evaluate(Entry* e);
  // Takes id by value: settling may push the ended job out of memory.
  void SettleDependents(std::string id);
  void AddDependents(const Entry& e);
  // Appends the ids in e's After known neither in memory nor in done_.
  void CollectUnknown(const Entry& e, std::vector<std::string>& out) const;

  // Control (control.cc).
  core::Result<Job> Load(const core::Context& ctx, std::string_view id);
  void CancelLocked(Entry* e, std::vector<std::function<void()>>& cancels);
  // Puts a job read from the store into memory and indexes its After.
  Entry* Adopt(Job job);

  Options opts_;
  std::unordered_map<std::string, std::shared_ptr<Executor>> execs_;
  core::Context root_;
  std::function<void()> stop_root_;
  Wake kick_;
  Timer timer_;  // serves opts_.AfterFunc unless one was given

  mutable std::mutex mu_;
  bool started_ = false;
  bool closed_ = false;
  std::unordered_map<std::string, std::unique_ptr<Entry>> jobs_;
  std::unordered_map<std::string, DoneJob> done_;
  std::unordered_map<std::string, std::vector<std::string>> dependents_;
  std::map<Lane, int> running_;
  std::deque<std::string> finished_;
  std::function<void()> stop_timer_;  // the armed retry timer, if any
  std::map<Lane, EntryHeap> ready_;
  EntryHeap delayed_{RetriesBefore};
  std::map<Lane, Priority> hold_;
  std::map<std::string, std::map<Lane, Priority>, std::less<>> holders_;
  uint64_t runs_ = 0;  // the last run number given to an attempt

  Outbox outbox_;
  std::function<void()> stop_outbox_;

  // Declared last: started in this order, joined in reverse by Close.
  std::jthread out_thread_;
  std::jthread timer_thread_;
  std::jthread loop_thread_;
  Tasks executors_;
};

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_SCHED_H_
