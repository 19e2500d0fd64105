// One attempt of a job: its start, its run on a thread of its own with its
// reports, and its end.
#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "jobs/errors.h"
#include "jobs/sched.h"

namespace lumbra::jobs {
namespace {

// A job asks for streaming when its Params are an object whose "stream" is true.
bool WantsStream(const std::string& params) {
  if (params.empty()) return false;
  auto value = core::ParseJSON(params);
  if (!value) return false;
  const core::Json* stream = core::FindKey(*value, "stream");
  return stream != nullptr && stream->is_boolean() && stream->get<bool>();
}

// "panic: <value>", a line break and the stack of the current thread.
std::string CrashText(std::string_view value) {
  constexpr std::string_view kPlace = "jobs";
  std::string text = core::PanicMessage(kPlace, value);
  std::string prefix = core::Sprintf("error: %s: ", kPlace);
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

}  // namespace

void Sched::StartLocked(Entry* e) {
  auto it = execs_.find(e->job.Kind);
  if (it == execs_.end() || it->second == nullptr) {
    FinishLocked(e, kFailed, JobError("no_executor", "Nothing can run jobs of kind " + e->job.Kind));
    return;
  }
  auto [ctx, cancel] = core::WithCancel(root_);
  e->cancel = cancel;
  e->cause.reset();
  e->run = ++runs_;
  Job& job = e->job;
  job.State = kRunning;
  job.Attempt++;
  job.Started = opts_.Now();
  job.Finished = {};
  job.Result.clear();
  job.Err.reset();
  job.Progress = Progress{};
  job.Progress.Fraction = -1;
  e->last_pub = {};
  e->last_stage.clear();
  running_[job.Lane]++;
  Out(*e, "", true);
  executors_.Spawn([this, ctx, id = job.ID, run = e->run, exec = it->second, copy = job] {
    Execute(ctx, id, run, exec, copy);
  });
}

void Sched::Execute(const core::Context& ctx, const std::string& id, uint64_t run,
                    std::shared_ptr<Executor> exec, const Job& job) {
  ProgressFunc progress = [this, id, run](const Progress& p) { ReportProgress(id, run, p); };
  ChunkFunc chunk;
  if (WantsStream(job.Params)) {
    chunk = [this, id, run](std::string_view piece) { ReportChunk(id, run, piece); };
  }
  core::Result<std::string> result;
  try {
    result = exec->Run(ctx, job, progress, chunk);
  } catch (...) {
    // A crash ends this attempt only; the scheduler and other attempts go on.
    core::Error crash = core::ErrorFromException("");
    result = core::Fail(JobError("internal", CrashText(crash.Message())).AsError());
  }
  FinishRun(id, run, std::move(result));
}

void Sched::ReportProgress(const std::string& id, uint64_t run, const Progress& p) {
  std::lock_guard lock(mu_);
  Entry* e = Find(id);
  if (e == nullptr || e->run != run || e->job.State != kRunning) return;
  e->job.Progress = p;
  core::Time now = opts_.Now();
  if (p.Stage != e->last_stage || now - e->last_pub >= opts_.ProgressEvery) {
    e->last_pub = now;
    e->last_stage = p.Stage;
    Out(*e, "", false);
  }
}

void Sched::ReportChunk(const std::string& id, uint64_t run, std::string_view chunk) {
  std::lock_guard lock(mu_);
  Entry* e = Find(id);
  if (e == nullptr || e->run != run || e->job.State != kRunning) return;
  Out(*e, std::string(chunk), false);
}

void Sched::FinishRun(const std::string& id, uint64_t run, core::Result<std::string> result) {
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    Entry* e = Find(id);
    // A report of an older start: the job was handled meanwhile.
    if (e == nullptr || e->run != run) return;
    cancel = std::move(e->cancel);
    e->cancel = nullptr;
    FinishRunLocked(e, std::move(result));
  }
  if (cancel) cancel();
  Poke();
}

void Sched::FinishRunLocked(Entry* e, core::Result<std::string> result) {
  Job& job = e->job;
  running_[job.Lane]--;
  std::optional<core::Error> cause = std::move(e->cause);
  e->cause.reset();
  core::Time now = opts_.Now();
  if (result) {
    // A result without error is a success, even when the job was cancelled
    // meanwhile.
    job.Result = result->empty() ? "{}" : std::move(*result);
    FinishLocked(e, kSucceeded, std::nullopt);
    return;
  }
  if (cause && cause->Is(internal::ErrSchedulerClosed)) {
    // Stays in memory as it is: neither retired nor settled.
    job.State = kInterrupted;
    job.Finished = now;
    job.Err = JobError("shutdown", "Lumbra quit while the job ran");
    Out(*e, "", true);
    return;
  }
  if (cause && cause->Is(internal::ErrUserCancel)) {
    FinishLocked(e, kCancelled, JobError("cancelled", "Cancelled"));
    return;
  }
  Error err;
  if (const Error* found = result.error().As<Error>()) {
    err = *found;
  } else {
    err = JobError("internal", result.error().Message());
  }
  int64_t allowed = std::max<int64_t>(job.MaxAttempts, 1);
  if (err.Retryable && job.Attempt - e->base < allowed) {
    job.State = kQueued;
    job.Err = err;
    e->not_before = now + opts_.RetryDelay(job.Attempt);
    Queue(e);
    Out(*e, "", true);
    return;
  }
  if (err.Code == "interrupted") {
    job.State = kInterrupted;
    job.Err = err;
    job.Finished = now;
    Out(*e, "", true);
    return;
  }
  FinishLocked(e, kFailed, err);
}

void Sched::FinishLocked(Entry* e, std::string_view state, std::optional<Error> err) {
  Unqueue(e);
  e->job.Finished = opts_.Now();
  e->job.State = std::string(state);
  e->job.Err = std::move(err);
  Retire(e);
  Out(*e, "", true);
  SettleDependents(e->job.ID);
}

void Sched::Retire(Entry* e) {
  done_[e->job.ID] = DoneJob{e->job.State, e->job.Finished};
  finished_.push_back(e->job.ID);
  while (finished_.size() > static_cast<size_t>(opts_.KeepFinished)) {
    std::string oldest = std::move(finished_.front());
    finished_.pop_front();
    Entry* old = Find(oldest);
    // Only a job still finished leaves memory; its done record and its row stay.
    if (old != nullptr && old != e && Terminal(old->job.State)) jobs_.erase(oldest);
  }
}

void Sched::CancelAttempt(Entry* e, const core::Error& cause,
                          std::vector<std::function<void()>>& cancels) {
  if (!e->cause) e->cause = cause;
  if (e->cancel) cancels.push_back(e->cancel);
}

}  // namespace lumbra::jobs
