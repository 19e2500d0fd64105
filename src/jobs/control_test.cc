// Start-up recovery, cancel, retry, queries, close and prune.
#include <gtest/gtest.h>

#include <atomic>

#include "core/format.h"
#include "jobs/errors.h"
#include "jobs/testing_test.h"

namespace lumbra::jobs {
namespace {

using namespace std::chrono_literals;
using jobtest::FakeClock;
using jobtest::FlakyStore;
using jobtest::Fn;
using jobtest::Gate;
using jobtest::Harness;
using jobtest::MakeSpec;

Job Stored(std::string id, std::string state, bool idempotent, int64_t attempt = 1,
           std::vector<std::string> after = {}, std::optional<Error> err = std::nullopt) {
  Job j;
  j.ID = std::move(id);
  j.Kind = "k";
  j.Lane = "io";
  j.State = std::move(state);
  j.Idempotent = idempotent;
  j.Attempt = attempt;
  j.After = std::move(after);
  j.Err = std::move(err);
  j.Created = core::FromUnixMilli(1'000'000);
  j.Started = core::FromUnixMilli(1'000'100);
  j.Progress.Fraction = 0.4;
  if (!Live(j.State) || j.State == kInterrupted) j.Finished = core::FromUnixMilli(1'000'200);
  return j;
}

// After a crash: idempotent running jobs run again with their attempts counted
// on, other running jobs are "interrupted", queued and waiting ones carry on.
TEST(StartTest, RecoversTheJobsOfACrashedRun) {
  MemStore store;
  auto bg = core::Context::Background();
  const Error shutdown =
      jobtest::Failure("shutdown", "Lumbra quit while the job ran");
  const Error stopped =
      jobtest::Failure("interrupted", "Lumbra stopped while the job ran");
  for (const Job& j : {
           Stored("01A-RUN-IDEM", "running", true, 1),
           Stored("01B-RUN-ONCE", "running", false, 1),
           Stored("01C-QUIT-IDEM", "interrupted", true, 2, {}, shutdown),
           Stored("01D-STOP-IDEM", "interrupted", true, 1, {}, stopped),
           Stored("01E-QUEUED", "queued", false, 0),
           Stored("01F-OLD", "succeeded", false, 1),
           Stored("01G-WAIT-OLD", "waiting", false, 0, {"01F-OLD"}),
           Stored("01H-WAIT-GONE", "waiting", false, 0, {"01Z-GONE"}),
           Stored("01I-RUN-AFTER", "running", true, 1, {"01F-OLD"}),
       }) {
    ASSERT_TRUE(store.SaveJob(bg, j));
  }
  Harness h(nullptr, &store);
  std::mutex mu;
  std::map<std::string, int64_t> attempt_seen;
  h.sched->Register("k", Fn([&](const core::Context&, const Job& job, const ProgressFunc&,
                                const ChunkFunc&) -> core::Result<std::string> {
    std::lock_guard lock(mu);
    attempt_seen[job.ID] = job.Attempt;
    return std::string();
  }));
  ASSERT_TRUE(h.sched->Start(h.ctx));

  struct Case {
    std::string id;
    std::string first;  // the state of its first event
    std::string end;
    int64_t attempt;    // 0: never ran
    std::optional<Error> err;
  };
  const Case kCases[] = {
      {"01A-RUN-IDEM", "queued", "succeeded", 2, std::nullopt},
      {"01B-RUN-ONCE", "interrupted", "interrupted", 0, stopped},
      {"01C-QUIT-IDEM", "queued", "succeeded", 3, std::nullopt},
      {"01D-STOP-IDEM", "interrupted", "interrupted", 0, stopped},
      {"01E-QUEUED", "queued", "succeeded", 1, std::nullopt},
      {"01G-WAIT-OLD", "waiting", "succeeded", 1, std::nullopt},
      {"01H-WAIT-GONE", "waiting", "failed", 0,
       jobtest::Failure("dependency_failed",
                        "A job it depends on is gone: 01Z-GONE")},
      {"01I-RUN-AFTER", "waiting", "succeeded", 2, std::nullopt},
  };
  for (const auto& c : kCases) {
    Job end = c.end == kInterrupted ? h.rec.WaitState(c.id, c.end) : h.rec.WaitEnd(c.id);
    EXPECT_EQ(end.State, c.end) << c.id;
    EXPECT_EQ(end.Err, c.err) << c.id;
    EXPECT_EQ(h.rec.States(c.id).front(), c.first) << c.id;
    std::lock_guard lock(mu);
    EXPECT_EQ(attempt_seen.contains(c.id) ? attempt_seen[c.id] : 0, c.attempt) << c.id;
  }
  h.sched->Flush();
  Filter one =
      jobtest::InStates(AllStates(), std::vector<std::string>{"01B-RUN-ONCE"});
  Job once = store.LoadJobs(bg, one)->front();
  EXPECT_EQ(once.State, kInterrupted);
  EXPECT_EQ(once.Err, stopped);
  EXPECT_NE(once.Finished, core::Time{});
  // Every loaded job got one event when it was taken over.
  EXPECT_EQ(h.rec.States("01D-STOP-IDEM"), std::vector<std::string>{"interrupted"});
  EXPECT_TRUE(h.sched->Idle());  // only interrupted jobs are left
}

// A clean quit: Close interrupts running attempts, saves and publishes it all
// before it returns; the next start runs the idempotent ones again.
TEST(CloseTest, InterruptsRunningJobsAndTheNextStartTakesThemUp) {
  MemStore store;
  Gate gate;
  std::atomic<bool> returned = false;
  std::string idem, once, stubborn;
  {
    Harness h(nullptr, &store);
    h.sched->Register("k", Fn([&](const core::Context& ctx, const Job& job, const ProgressFunc&,
                                  const ChunkFunc&) -> core::Result<std::string> {
      gate.Pass(ctx);
      if (job.Title == "stubborn") {
        returned = true;
        return std::string(R"({"kept":"going"})");  // ignores its context
      }
      return core::Fail(core::ErrCancelled);
    }));
    ASSERT_TRUE(h.sched->Start(h.ctx));
    Spec s = MakeSpec("k");
    s.Idempotent = true;
    idem = h.Submit(s);
    s.Idempotent = false;
    once = h.Submit(s);
    s.Title = "stubborn";
    stubborn = h.Submit(s);
    ASSERT_TRUE(gate.WaitInside(3));
    ASSERT_TRUE(h.sched->Close());
    EXPECT_TRUE(returned);
    // Close returned: everything is stored and published.
    for (const auto& id : {idem, once}) {
      EXPECT_EQ(h.rec.Events(id).back().Job.State, kInterrupted);
      Job j = h.Stored(id);
      EXPECT_EQ(j.State, kInterrupted);
      EXPECT_EQ(j.Err,
                jobtest::Failure("shutdown", "Lumbra quit while the job ran"));
    }
    EXPECT_EQ(h.Stored(stubborn).State, kSucceeded);
    EXPECT_TRUE(h.sched->Close());  // a second Close does nothing
    auto again = h.sched->Start(h.ctx);
    ASSERT_FALSE(again);
    EXPECT_TRUE(core::Is(again.error(), ErrClosed));
  }
  gate.Open();
  Harness next(nullptr, &store);
  next.sched->Register("k", jobtest::Succeed());
  ASSERT_TRUE(next.sched->Start(next.ctx));
  ASSERT_TRUE(next.sched->Start(next.ctx));  // a second Start does nothing
  Job rerun = next.rec.WaitEnd(idem);
  EXPECT_EQ(rerun.State, kSucceeded);
  EXPECT_EQ(rerun.Attempt, 2);
  next.sched->Flush();
  EXPECT_EQ(next.rec.States(once), std::vector<std::string>{"interrupted"});
  EXPECT_EQ(next.sched->Get(next.ctx, once)->Err->Code, "shutdown");
}

TEST(CancelTest, CancelsDownTheGraph) {
  Gate gate;
  Harness h;
  h.sched->Register("k", Fn([&](const core::Context& ctx, const Job&, const ProgressFunc&,
                                const ChunkFunc&) -> core::Result<std::string> {
    gate.Pass(ctx);
    return std::string("{}");  // a result even when cancelled
  }));
  Node a{"A", MakeSpec("k")};
  Node b{"B", MakeSpec("k")};
  b.Spec.After = {"A"};
  Node c{"C", MakeSpec("k")};
  c.Spec.After = {"B"};
  auto ids = h.sched->SubmitGraph(h.ctx, {a, b, c});
  ASSERT_TRUE(ids);
  ASSERT_TRUE(h.sched->Start(h.ctx));
  ASSERT_TRUE(gate.WaitInside(1));
  ASSERT_TRUE(h.sched->Cancel(h.ctx, ids->at("A")));
  // The dependents are cancelled at once; A succeeds since it returned a result.
  Job bj = h.rec.WaitEnd(ids->at("B"));
  EXPECT_EQ(bj.State, kCancelled);
  EXPECT_EQ(bj.Err, jobtest::Failure("cancelled", "Cancelled"));
  Job cj = h.rec.WaitEnd(ids->at("C"));
  EXPECT_EQ(cj.Err,
            jobtest::Failure("cancelled", "A job it depends on was cancelled"));
  EXPECT_EQ(h.rec.WaitEnd(ids->at("A")).State, kSucceeded);

  // A queued job with a waiting dependent.
  gate.Open();
  h.sched->Hold({{"x", 100}});  // keeps Q queued
  auto more = h.sched->SubmitGraph(h.ctx, {Node{"Q", MakeSpec("k", "x")}, [] {
                                             Node w{"W", MakeSpec("k", "x")};
                                             w.Spec.After = {"Q"};
                                             return w;
                                           }()});
  ASSERT_TRUE(more);
  ASSERT_TRUE(h.sched->Cancel(h.ctx, more->at("Q")));
  EXPECT_EQ(h.rec.WaitEnd(more->at("Q")).Err,
            jobtest::Failure("cancelled", "Cancelled"));
  EXPECT_EQ(h.rec.WaitEnd(more->at("W")).Err,
            jobtest::Failure("cancelled", "A job it depends on was cancelled"));
}

TEST(CancelTest, JobsOutsideMemoryAreLeftAlone) {
  Harness h;
  Job old = Stored("01OLD", "succeeded", false);
  ASSERT_TRUE(h.mem.SaveJob(h.ctx, old));
  EXPECT_TRUE(h.sched->Cancel(h.ctx, "01OLD"));
  EXPECT_EQ(h.Stored("01OLD").State, kSucceeded);
  auto unknown = h.sched->Cancel(h.ctx, "01NOBODY");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(core::Is(unknown.error(), ErrNoSuchJob));
  EXPECT_EQ(unknown.error().Message(), "jobs: no such job: 01NOBODY");
  auto get = h.sched->Get(h.ctx, "01NOBODY");
  EXPECT_TRUE(core::Is(get.error(), ErrNoSuchJob));
}

TEST(RetryTest, GrantsANewSeriesOfAttempts) {
  // Instant retries keep the test short; the delays have their own test.
  Harness h([](Options& o) { o.RetryDelay = [](int64_t) { return Duration::zero(); }; });
  std::atomic<int> runs = 0;
  h.sched->Register("k", Fn([&](const core::Context&, const Job&, const ProgressFunc&,
                                const ChunkFunc&) -> core::Result<std::string> {
    ++runs;
    return core::Fail(jobtest::Failure("busy", "Busy", true).AsError());
  }));
  h.sched->Register("ok", jobtest::Succeed());
  ASSERT_TRUE(h.sched->Start(h.ctx));
  Spec spec = MakeSpec("k");
  spec.MaxAttempts = 2;
  std::string id = h.Submit(spec);
  EXPECT_EQ(h.rec.WaitEnd(id).Attempt, 2);
  ASSERT_TRUE(h.sched->Retry(h.ctx, id));
  ASSERT_TRUE(h.rec.WaitFor([&](const std::vector<Updated>& evs) {
    int failed = 0;
    for (const auto& ev : evs) failed += ev.Job.ID == id && ev.Job.State == kFailed;
    return failed == 2;
  }));
  Job end = *h.sched->Get(h.ctx, id);
  EXPECT_EQ(end.State, kFailed);
  EXPECT_EQ(end.Attempt, 4);
  EXPECT_EQ(runs, 4);

  struct Case {
    std::string id;
    std::string message;
  };
  std::string ok = h.Submit(MakeSpec("ok"));
  h.rec.WaitEnd(ok);
  for (const auto& c : {Case{ok, "jobs: invalid job: job " + ok + " is succeeded"},
                        Case{"01NOBODY", "jobs: no such job: 01NOBODY"}}) {
    auto r = h.sched->Retry(h.ctx, c.id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.message);
  }
}

// A dependent retried after the job it waits for was retried must hear when
// that job succeeds.
TEST(RetryTest, ARetriedDependentWaitsForItsRetriedDependency) {
  Gate gate;
  Harness h;
  std::atomic<int> a_runs = 0;
  h.sched->Register("k", Fn([&](const core::Context& ctx, const Job& job, const ProgressFunc&,
                                const ChunkFunc&) -> core::Result<std::string> {
    if (job.Title != "A") return std::string("{}");
    if (a_runs++ == 0) return core::Fail("first run breaks");
    gate.Pass(ctx);
    return std::string("{}");
  }));
  Node a{"A", MakeSpec("k")};
  a.Spec.Title = "A";
  Node b{"B", MakeSpec("k")};
  b.Spec.After = {"A"};
  auto ids = h.sched->SubmitGraph(h.ctx, {a, b});
  ASSERT_TRUE(ids);
  ASSERT_TRUE(h.sched->Start(h.ctx));
  EXPECT_EQ(h.rec.WaitEnd(ids->at("B")).Err->Code, "dependency_failed");
  ASSERT_TRUE(h.sched->Retry(h.ctx, ids->at("A")));
  ASSERT_TRUE(gate.WaitInside(1));
  ASSERT_TRUE(h.sched->Retry(h.ctx, ids->at("B")));
  EXPECT_EQ(h.sched->Get(h.ctx, ids->at("B"))->State, kWaiting);
  auto running = h.sched->Retry(h.ctx, ids->at("A"));
  EXPECT_EQ(running.error().Message(), "jobs: invalid job: job " + ids->at("A") + " is running");
  gate.Open();
  ASSERT_TRUE(h.rec.WaitFor([&](const std::vector<Updated>& evs) {
    for (const auto& ev : evs) {
      if (ev.Job.ID == ids->at("B") && ev.Job.State == kSucceeded) return true;
    }
    return false;
  }));
}

// Retry before Start of a stored job it cannot act on must not take the job
// into memory, or Start would pass over it and it would never run.
TEST(RetryTest, RefusedRetriesBeforeStartLeaveStoredJobsToStart) {
  MemStore store;
  auto bg = core::Context::Background();
  struct Case {
    Job job;
    std::string end;  // after Start
  };
  const Case kCases[] = {
      {Stored("01Q-QUEUED", "queued", false, 0), "succeeded"},
      {Stored("01R-RUN-IDEM", "running", true, 1), "succeeded"},
      {Stored("01W-WAITING", "waiting", false, 0, {"01Q-QUEUED"}), "succeeded"},
  };
  for (const auto& c : kCases) ASSERT_TRUE(store.SaveJob(bg, c.job));
  Harness h(nullptr, &store);
  h.sched->Register("k", jobtest::Succeed());
  for (const auto& c : kCases) {
    auto r = h.sched->Retry(h.ctx, c.job.ID);
    ASSERT_FALSE(r) << c.job.ID;
    EXPECT_EQ(r.error().Message(),
              "jobs: invalid job: job " + c.job.ID + " is " + c.job.State);
  }
  ASSERT_TRUE(h.sched->Start(h.ctx));
  for (const auto& c : kCases) EXPECT_EQ(h.rec.WaitEnd(c.job.ID).State, c.end) << c.job.ID;
  EXPECT_TRUE(h.sched->Idle());
}

// After Close nothing would save or publish a cancellation any more, so the
// next start would run the job the caller believes cancelled.
TEST(CancelTest, RefusedOnceClosed) {
  MemStore store;
  std::string id;
  {
    Harness h(nullptr, &store);
    id = h.Submit(MakeSpec("k"));
    ASSERT_TRUE(h.sched->Close());
    auto r = h.sched->Cancel(h.ctx, id);
    ASSERT_FALSE(r);
    EXPECT_TRUE(core::Is(r.error(), ErrClosed));
    EXPECT_EQ(h.Stored(id).State, kQueued);
    EXPECT_EQ(h.sched->Get(h.ctx, id)->State, kQueued);
  }
}

TEST(ListTest, MergesMemoryOverTheStoreAndKeepsTheOldest) {
  // The store never learns that a job runs: List must show it from memory.
  FlakyStore store;
  store.before_save = [](const Job& j) -> core::Result<void> {
    if (j.State == kRunning) return core::Fail("busy");
    return {};
  };
  Gate gate;
  Harness h(nullptr, &store);
  h.sched->Register("k", jobtest::AtGate(gate));
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(h.Submit(MakeSpec("k", "x")));
  ASSERT_TRUE(h.sched->Start(h.ctx));
  ASSERT_TRUE(gate.WaitInside(1));
  h.sched->Flush();

  auto ten = h.sched->List(h.ctx, [] { Filter f; f.Limit = 10; return f; }());
  ASSERT_TRUE(ten);
  ASSERT_EQ(ten->size(), 10u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ((*ten)[i].ID, ids[i]);
  EXPECT_EQ((*ten)[0].State, kRunning);
  EXPECT_EQ((*ten)[1].State, kQueued);

  auto running = h.sched->List(h.ctx, jobtest::InStates({"running"}));
  ASSERT_TRUE(running);
  ASSERT_EQ(running->size(), 1u);
  EXPECT_EQ(running->front().ID, ids[0]);
  EXPECT_FALSE(h.sched->Idle());
  gate.Open();
}

TEST(PruneTest, DropsOldRowsAndForgetsFinalStatesNothingNeeds) {
  FakeClock clock;
  Harness h([&](Options& o) {
    clock.Install(o);
    o.KeepFinished = 1;
  });
  h.sched->Register("k", jobtest::Succeed());
  ASSERT_TRUE(h.sched->Start(h.ctx));
  std::string a = h.Submit(MakeSpec("k"));
  h.rec.WaitEnd(a);
  std::string b = h.Submit(MakeSpec("k"));
  h.rec.WaitEnd(b);
  h.sched->Flush();
  EXPECT_TRUE(h.sched->Cancel(h.ctx, a));  // known by its final state

  clock.Advance(2h);
  ASSERT_TRUE(h.sched->Prune(h.ctx, clock.Now()));
  Filter all = jobtest::InStates(AllStates());
  EXPECT_TRUE(h.mem.LoadJobs(h.ctx, all)->empty());
  auto gone = h.sched->Cancel(h.ctx, a);
  EXPECT_TRUE(core::Is(gone.error(), ErrNoSuchJob));
  EXPECT_EQ(h.sched->Get(h.ctx, b)->State, kSucceeded);  // still in memory
}

// A store whose reads fail.
class UnreadableStore : public MemStore {
 public:
  core::Result<std::vector<Job>> LoadJobs(const core::Context&, const Filter&) override {
    return core::Fail(core::Errorf("jobs: %w", core::ErrBusy));
  }
};

TEST(StartTest, StoreErrorsAreReturned) {
  UnreadableStore store;
  Harness h(nullptr, &store);
  auto started = h.sched->Start(h.ctx);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().Message(), "jobs: loading: jobs: busy");
  EXPECT_TRUE(core::Is(started.error(), core::ErrBusy));
  for (auto err : {h.sched->Get(h.ctx, "01X").error(),
                   h.sched->List(h.ctx, Filter{}).error(),
                   h.sched->Cancel(h.ctx, "01X").error(),
                   h.sched->Retry(h.ctx, "01X").error()}) {
    EXPECT_TRUE(core::Is(err, core::ErrBusy)) << err.Message();
  }
}

TEST(NewDeathTest, StopsWithoutAStore) {
  EXPECT_DEATH(New(Options{}), "jobs.New: no Store");
}

}  // namespace
}  // namespace lumbra::jobs
