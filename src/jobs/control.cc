// The operations that steer and inspect the scheduler: start-up with the
// recovery of stored jobs, cancel, retry, queries, close and prune.
#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/format.h"
#include "jobs/errors.h"
#include "jobs/sched.h"

namespace lumbra::jobs {
namespace {

// The states from which Retry starts a job again.
bool Retryable(std::string_view state) {
  return state == kFailed || state == kCancelled || state == kInterrupted;
}

void SortJobs(std::vector<Job>& jobs) {
  std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
    if (a.Created != b.Created) return a.Created < b.Created;
    return a.ID < b.ID;
  });
}

}  // namespace

void Sched::CollectUnknown(const Entry& e, std::vector<std::string>& out) const {
  for (const auto& a : e.job.After) {
    if (KnownState(a).empty() && std::find(out.begin(), out.end(), a) == out.end()) {
      out.push_back(a);
    }
  }
}

Entry* Sched::Adopt(Job job) {
  auto entry = std::make_unique<Entry>();
  entry->base = job.Attempt;
  entry->job = std::move(job);
  Entry* e = entry.get();
  jobs_[e->job.ID] = std::move(entry);
  AddDependents(*e);
  return e;
}

core::Result<Job> Sched::Load(const core::Context& ctx, std::string_view id) {
  Filter filter;
  filter.States = AllStates();
  filter.IDs = std::vector<std::string>{std::string(id)};
  auto found = core::Guard("store", [&] { return opts_.Store->LoadJobs(ctx, filter); });
  if (!found) return core::Fail(found.error());
  if (found->empty()) return core::Fail(core::Errorf("%w: %s", ErrNoSuchJob, id));
  return std::move(found->front());
}

core::Result<void> Sched::Start(const core::Context& ctx) {
  auto loaded = core::Guard("store", [&] { return opts_.Store->LoadJobs(ctx, Filter{}); });
  if (!loaded) return core::Fail(core::Errorf("jobs: loading: %w", loaded.error()));
  std::vector<std::string> taken;  // ids taken over, in load order
  std::vector<std::string> unknown;
  {
    std::lock_guard lock(mu_);
    if (closed_) return core::Fail(ErrClosed);
    if (started_) return {};
    core::Time now = opts_.Now();
    for (Job& job : *loaded) {
      if (jobs_.contains(job.ID)) continue;  // submitted before Start
      bool changed = false;
      bool requeue = false;
      if (job.State == kRunning && job.Idempotent) {
        requeue = true;
      } else if (job.State == kInterrupted && job.Idempotent && job.Err &&
                 job.Err->Code == "shutdown") {
        requeue = true;  // the program quit while it ran
      } else if (job.State == kRunning) {
        job.State = kInterrupted;
        job.Finished = now;
        job.Err = JobError("interrupted", "Lumbra stopped while the job ran");
        changed = true;
      }
      if (requeue) {
        job.State = job.After.empty() ? kQueued : kWaiting;
        job.Err.reset();
        job.Finished = {};
        changed = true;
      }
      Entry* e = Adopt(std::move(job));
      // A retry time of an earlier run is not stored: a queued job is due now.
      Queue(e);
      Out(*e, "", changed);
      taken.push_back(e->job.ID);
    }
    for (const auto& id : taken) {
      if (Entry* e = Find(id); e != nullptr && e->job.State == kWaiting) CollectUnknown(*e, unknown);
    }
  }
  if (!unknown.empty()) {
    // Jobs that depend on one not found then fail as depending on a job gone.
    if (auto r = LookupDone(ctx, unknown); !r) {
      opts_.Logf(core::Sprintf("jobs: dependencies: %v", r.error()));
    }
  }
  {
    std::lock_guard lock(mu_);
    if (closed_) return core::Fail(ErrClosed);
    for (const auto& id : taken) {
      if (Entry* e = Find(id); e != nullptr && e->job.State == kWaiting) Evaluate(e);
    }
    if (started_) return {};  // another Start got here first
    started_ = true;
    loop_thread_ = std::jthread([this, ctx = root_] { Loop(ctx); });
  }
  Poke();
  return {};
}

void Sched::CancelLocked(Entry* e, std::vector<std::function<void()>>& cancels) {
  const std::string state = e->job.State;
  if (state == kRunning) {
    // The attempt ends when its executor returns (FinishRun).
    CancelAttempt(e, internal::ErrUserCancel, cancels);
    auto it = dependents_.find(e->job.ID);
    if (it == dependents_.end()) return;
    std::vector<std::string> list = it->second;
    for (const auto& id : list) {
      if (Entry* d = Find(id); d != nullptr && !Terminal(d->job.State)) CancelLocked(d, cancels);
    }
    return;
  }
  if (state == kQueued || state == kWaiting || state == kInterrupted) {
    FinishLocked(e, kCancelled, JobError("cancelled", "Cancelled"));
  }
}

core::Result<void> Sched::Cancel(const core::Context& ctx, std::string_view id) {
  std::vector<std::function<void()>> cancels;
  bool known = true;
  {
    std::lock_guard lock(mu_);
    // Once closed the outbox may have ended: a cancellation now would be
    // neither saved nor published, and the next start would run the job.
    if (closed_) return core::Fail(ErrClosed);
    if (Entry* e = Find(id)) {
      CancelLocked(e, cancels);
    } else {
      // A job known by its final state only is left as it is.
      known = done_.contains(std::string(id));
    }
  }
  if (!known) {
    // So is a job only in the store; an id it does not hold is an error.
    if (auto job = Load(ctx, id); !job) return core::Fail(job.error());
    return {};
  }
  for (auto& cancel : cancels) cancel();
  Poke();
  return {};
}

core::Result<void> Sched::Retry(const core::Context& ctx, std::string_view id_view) {
  const std::string id(id_view);
  // A finished job may leave memory between the steps below; then start over.
  while (true) {
    bool in_memory;
    {
      std::lock_guard lock(mu_);
      in_memory = Find(id) != nullptr;
    }
    if (!in_memory) {
      auto job = Load(ctx, id);
      if (!job) return core::Fail(job.error());
      // Only a job that can be retried enters memory here: a stored live job
      // taken in before Start would be skipped by Start's recovery and never
      // run, and a finished one would stay in memory for good.
      if (!Retryable(job->State)) {
        return core::Fail(core::Errorf("%w: job %s is %s", ErrInvalidJob, id, job->State));
      }
      std::lock_guard lock(mu_);
      if (Find(id) == nullptr) Adopt(std::move(*job));
    }
    std::vector<std::string> unknown;
    {
      std::lock_guard lock(mu_);
      Entry* e = Find(id);
      if (e == nullptr) continue;
      CollectUnknown(*e, unknown);
    }
    if (!unknown.empty()) {
      if (auto r = LookupDone(ctx, unknown); !r) return core::Fail(r.error());
    }
    {
      std::lock_guard lock(mu_);
      if (closed_) return core::Fail(ErrClosed);
      Entry* e = Find(id);
      if (e == nullptr) continue;
      Job& job = e->job;
      if (!Retryable(job.State)) {
        return core::Fail(core::Errorf("%w: job %s is %s", ErrInvalidJob, id, job.State));
      }
      done_.erase(id);
      finished_.erase(std::remove(finished_.begin(), finished_.end(), id), finished_.end());
      e->base = job.Attempt;  // a new series of MaxAttempts attempts
      e->not_before = {};
      job.Result.clear();
      job.Err.reset();
      job.Finished = {};
      job.Progress = Progress{};
      job.Progress.Fraction = -1;
      job.State = job.After.empty() ? kQueued : kWaiting;
      // Its place in the dependents lists was dropped when its dependencies
      // ended; without it a waiting job would never hear of them again. A
      // dependency already final is settled by the evaluation below, so only
      // live ones get it back (a final one would keep its list for good).
      for (const auto& dep : job.After) {
        if (!Live(KnownState(dep))) continue;
        auto& list = dependents_[dep];
        if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
      }
      Queue(e);
      Out(*e, "", true);
      Evaluate(e);
    }
    Poke();
    return {};
  }
}

core::Result<Job> Sched::Get(const core::Context& ctx, std::string_view id) {
  {
    std::lock_guard lock(mu_);
    if (Entry* e = Find(id)) return e->job;
  }
  return Load(ctx, id);
}

core::Result<std::vector<Job>> Sched::List(const core::Context& ctx, const Filter& filter) {
  Filter ask = filter;
  ask.Limit = 0;
  if (filter.Limit > 0) {
    // Jobs whose stored row is older than memory must not crowd out others.
    std::lock_guard lock(mu_);
    ask.Limit = static_cast<int64_t>(jobs_.size()) + filter.Limit;
  }
  auto stored = core::Guard("store", [&] { return opts_.Store->LoadJobs(ctx, ask); });
  if (!stored) return core::Fail(stored.error());
  std::vector<Job> out;
  {
    std::lock_guard lock(mu_);
    std::unordered_set<std::string> seen;
    for (Job& job : *stored) {
      seen.insert(job.ID);
      if (Entry* e = Find(job.ID)) {
        if (filter.Match(e->job)) out.push_back(e->job);
      } else if (filter.Match(job)) {
        out.push_back(std::move(job));
      }
    }
    for (const auto& [id, e] : jobs_) {
      if (!seen.contains(id) && filter.Match(e->job)) out.push_back(e->job);
    }
  }
  SortJobs(out);
  if (filter.Limit > 0 && out.size() > static_cast<size_t>(filter.Limit)) {
    out.resize(static_cast<size_t>(filter.Limit));
  }
  return out;
}

bool Sched::Idle() {
  std::lock_guard lock(mu_);
  for (const auto& [id, e] : jobs_) {
    if (Active(e->job.State)) return false;
  }
  return true;
}

core::Result<void> Sched::Close() {
  std::vector<std::function<void()>> cancels;
  {
    std::lock_guard lock(mu_);
    if (closed_) return {};
    closed_ = true;
    for (auto& [id, e] : jobs_) {
      if (e->job.State == kRunning) CancelAttempt(e.get(), internal::ErrSchedulerClosed, cancels);
    }
    if (stop_timer_) {
      stop_timer_();
      stop_timer_ = nullptr;
    }
  }
  for (auto& cancel : cancels) cancel();
  // Each attempt ends "interrupted" unless its executor still returns a result.
  executors_.Wait();
  stop_root_();
  if (loop_thread_.joinable()) loop_thread_.join();
  if (timer_thread_.joinable()) timer_thread_.join();
  // Last: the outbox saves and publishes everything still queued, then ends.
  stop_outbox_();
  if (out_thread_.joinable()) out_thread_.join();
  return {};
}

core::Result<void> Sched::Prune(const core::Context& ctx, core::Time before) {
  auto deleted = core::Guard("store", [&] { return opts_.Store->DeleteJobs(ctx, before); });
  if (!deleted) return deleted;
  std::lock_guard lock(mu_);
  std::set<std::string> needed;
  for (const auto& [id, e] : jobs_) {
    if (Terminal(e->job.State)) continue;
    needed.insert(e->job.After.begin(), e->job.After.end());
  }
  core::Time cutoff = opts_.Now() - std::chrono::hours(1);
  for (auto it = done_.begin(); it != done_.end();) {
    if (!jobs_.contains(it->first) && !needed.contains(it->first) && it->second.finished < cutoff) {
      it = done_.erase(it);
    } else {
      ++it;
    }
  }
  return {};
}

}  // namespace lumbra::jobs
