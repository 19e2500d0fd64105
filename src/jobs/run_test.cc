// The run of one attempt: how it ends, retries, progress and streamed chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "jobs/errors.h"
#include "jobs/params.h"
#include "jobs/testing_test.h"

namespace lumbra::jobs {
namespace {

using namespace std::chrono_literals;
using jobtest::FakeClock;
using jobtest::Fn;
using jobtest::Gate;
using jobtest::Harness;
using jobtest::MakeSpec;

// Retryable failures wait 1 s, then 2 s, measured on the scheduler's clock,
// and the job fails with the last error once MaxAttempts are used up.
TEST(RunTest, RetryableFailuresWaitTheRetryDelayThenFail) {
  FakeClock clock;
  Harness h([&](Options& o) { clock.Install(o); });
  std::atomic<int> attempts = 0;
  h.sched->Register("k", Fn([&](const core::Context&, const Job& job, const ProgressFunc&,
                                const ChunkFunc&) -> core::Result<std::string> {
    ++attempts;
    Error e = jobtest::Failure(
        "net_down", "The network is down " + std::to_string(job.Attempt), true);
    return core::Fail(core::Wrap(e.AsError(), "fetching"));
  }));
  h.sched->Register("probe", jobtest::Succeed());
  ASSERT_TRUE(h.sched->Start(h.ctx));
  Spec spec = MakeSpec("k", "net");
  spec.MaxAttempts = 3;
  const core::Time t0 = clock.Now();
  std::string id = h.Submit(spec);

  // The first event of the job that matches state and attempt.
  auto event = [&](std::string_view state, int64_t attempt) {
    Job found;
    EXPECT_TRUE(h.rec.WaitFor([&](const std::vector<Updated>& evs) {
      for (const auto& ev : evs) {
        if (ev.Job.ID == id && ev.Job.State == state && ev.Job.Attempt == attempt) {
          found = ev.Job;
          return true;
        }
      }
      return false;
    })) << state << " " << attempt;
    return found;
  };
  // After the given attempt failed: the timer is armed for the delay, and the
  // job does not start again before the delay is over.
  auto expect_wait = [&](int64_t attempt, Duration delay, core::Time failed_at) {
    Job queued = event(kQueued, attempt);
    ASSERT_TRUE(queued.Err.has_value()) << attempt;
    EXPECT_EQ(queued.Err->Message, "The network is down " + std::to_string(attempt));
    EXPECT_EQ(clock.WaitArmed(), std::vector<core::Time>{failed_at + delay});
    clock.Advance(delay - 1ms);
    // A pass runs for the probe; the job must still wait.
    h.rec.WaitEnd(h.Submit(MakeSpec("probe", "io")));
    EXPECT_EQ(h.sched->Get(h.ctx, id)->State, kQueued);
    clock.Advance(1ms);
  };
  EXPECT_EQ(event(kRunning, 1).Started, t0);
  expect_wait(1, 1s, t0);
  EXPECT_EQ(event(kRunning, 2).Started, t0 + 1s);
  expect_wait(2, 2s, t0 + 1s);
  EXPECT_EQ(event(kRunning, 3).Started, t0 + 3s);
  Job end = h.rec.WaitEnd(id);
  EXPECT_EQ(end.State, kFailed);
  EXPECT_EQ(end.Attempt, 3);
  EXPECT_EQ(end.Started, t0 + 3s);
  EXPECT_EQ(end.Err,
            jobtest::Failure("net_down", "The network is down 3", true));
  EXPECT_EQ(attempts, 3);
  EXPECT_TRUE(clock.Armed().empty());
}

// The clock passes the retry time while the timer is being armed: the retry
// must still start, though the timer counts from the later time.
TEST(RunTest, ARetryTimeThatPassesWhileTheTimerIsArmedIsNotMissed) {
  FakeClock clock;
  Harness h([&](Options& o) {
    clock.Install(o);
    o.AfterFunc = [&clock](Duration d, std::function<void()> fn) {
      clock.Advance(d);
      return clock.After(d, std::move(fn));
    };
  });
  h.sched->Register(
      "k", Fn([](const core::Context&, const Job&, const ProgressFunc&,
                 const ChunkFunc&) -> core::Result<std::string> {
        return core::Fail(jobtest::Failure("busy", "Busy", true).AsError());
      }));
  ASSERT_TRUE(h.sched->Start(h.ctx));
  Spec spec = MakeSpec("k");
  spec.MaxAttempts = 2;
  Job end = h.rec.WaitEnd(h.Submit(spec));
  EXPECT_EQ(end.State, kFailed);
  EXPECT_EQ(end.Attempt, 2);
  // With no retry ahead no timer is left armed.
  EXPECT_TRUE(clock.Armed().empty());
}

TEST(RunTest, RetriesRunOnTheRealTimerToo) {
  Harness h([](Options& o) { o.RetryDelay = [](int64_t) { return Duration(1ms); }; });
  h.sched->Register(
      "k", Fn([](const core::Context&, const Job& job, const ProgressFunc&,
                 const ChunkFunc&) -> core::Result<std::string> {
        if (job.Attempt < 3)
          return core::Fail(jobtest::Failure("busy", "Busy", true).AsError());
        return std::string(R"({"n":3})");
      }));
  ASSERT_TRUE(h.sched->Start(h.ctx));
  Spec spec = MakeSpec("k");
  spec.MaxAttempts = 3;
  Job end = h.rec.WaitEnd(h.Submit(spec));
  EXPECT_EQ(end.State, kSucceeded);
  EXPECT_EQ(end.Attempt, 3);
  EXPECT_EQ(end.Result, R"({"n":3})");
  EXPECT_FALSE(end.Err);
}

struct ThumbParams {
  std::string library, item;
};
core::Result<void> ReadParams(const core::Json& obj, ThumbParams& out) {
  if (auto r = ReadField(obj, "library", out.library); !r) return r;
  return ReadField(obj, "item", out.item);
}

TEST(RunTest, HowAnAttemptEndsDecidesTheJobsStateAndError) {
  struct Case {
    const char* name;
    std::function<core::Result<std::string>(const Job&)> run;
    std::string params;
    int64_t max_attempts;
    std::string state;
    std::string code;
    std::string message;  // a prefix of the message
    int64_t attempts;
  };
  const Case kCases[] = {
      {"result", [](const Job&) { return std::string(R"({"id":"x"})"); }, "", 0,
       "succeeded", "", "", 1},
      {"wrapped job error",
       [](const Job&) -> core::Result<std::string> {
         return core::Fail(core::Wrap(
             jobtest::Failure("disk_full", "The disk is full").AsError(),
             "ingest"));
       },
       "", 3, "failed", "disk_full", "The disk is full", 1},
      {"plain error",
       [](const Job&) -> core::Result<std::string> {
         return core::Fail("no such file");
       },
       "", 3, "failed", "internal", "no such file", 1},
      {"retryable with MaxAttempts 0",
       [](const Job&) -> core::Result<std::string> {
         return core::Fail(jobtest::Failure("busy", "Busy", true).AsError());
       },
       "", 0, "failed", "busy", "Busy", 1},
      {"retryable with MaxAttempts 1",
       [](const Job&) -> core::Result<std::string> {
         return core::Fail(jobtest::Failure("busy", "Busy", true).AsError());
       },
       "", 1, "failed", "busy", "Busy", 1},
      {"throws",
       [](const Job&) -> core::Result<std::string> {
         throw std::runtime_error("boom");
       },
       "", 3, "failed", "internal", "panic: boom\n", 1},
      {"throws anything",
       [](const Job&) -> core::Result<std::string> { throw 42; }, "", 0,
       "failed", "internal", "panic: unknown exception\n", 1},
      {"interrupted code",
       [](const Job&) -> core::Result<std::string> {
         return core::Fail(
             jobtest::Failure("interrupted", "Stopped halfway").AsError());
       },
       "", 0, "interrupted", "interrupted", "Stopped halfway", 1},
      {"empty params",
       [](const Job& job) -> core::Result<std::string> {
         auto [p, err] = Params<ThumbParams>(job);
         if (err) return core::Fail(err->AsError());
         return std::string("{}");
       },
       "", 3, "failed", "invalid_params", "library.thumb: bad params: ", 1},
      {"good params",
       [](const Job& job) -> core::Result<std::string> {
         auto [p, err] = Params<ThumbParams>(job);
         if (err) return core::Fail(err->AsError());
         return std::string(R"({"item":")" + p.item + R"("})");
       },
       R"({"library":"L","item":"I"})", 3, "succeeded", "", "", 1},
  };
  Harness h;
  ASSERT_TRUE(h.sched->Start(h.ctx));
  for (const auto& c : kCases) {
    std::string kind = "library.thumb";
    h.sched->Register(kind, Fn([run = c.run](const core::Context&, const Job& job, const ProgressFunc&,
                                             const ChunkFunc&) { return run(job); }));
    Spec spec = MakeSpec(kind, "thumb");
    spec.Params = c.params;
    spec.MaxAttempts = c.max_attempts;
    std::string id = h.Submit(spec);
    Job end = c.state == kInterrupted ? h.rec.WaitState(id, kInterrupted) : h.rec.WaitEnd(id);
    EXPECT_EQ(end.State, c.state) << c.name;
    EXPECT_EQ(end.Attempt, c.attempts) << c.name;
    if (c.code.empty()) {
      EXPECT_FALSE(end.Err) << c.name;
      continue;
    }
    ASSERT_TRUE(end.Err) << c.name;
    EXPECT_EQ(end.Err->Code, c.code) << c.name;
    EXPECT_TRUE(end.Err->Message.starts_with(c.message)) << c.name << ": " << end.Err->Message;
  }
  Job stored_ok =
      h.sched->List(h.ctx, jobtest::InStates({"succeeded"}))->back();
  EXPECT_EQ(stored_ok.Result, R"({"item":"I"})");
  // An interrupted job stays in memory, live but not active.
  EXPECT_TRUE(h.sched->Idle());
}

TEST(RunTest, AKindWithoutExecutorFails) {
  Harness h;
  ASSERT_TRUE(h.sched->Start(h.ctx));
  Job end = h.rec.WaitEnd(h.Submit(MakeSpec("plugins.run", "tool")));
  EXPECT_EQ(end.State, kFailed);
  EXPECT_EQ(end.Err,
            jobtest::Failure("no_executor",
                             "Nothing can run jobs of kind plugins.run"));
  EXPECT_EQ(end.Attempt, 0);
}

TEST(RunTest, CancelWhileRunningEndsByWhatTheExecutorReturns) {
  struct Case {
    bool returns_result;
    std::string state;
  };
  for (const auto& c : {Case{true, "succeeded"}, Case{false, "cancelled"}}) {
    Gate gate;
    Harness h;
    h.sched->Register("k", Fn([&, c](const core::Context& ctx, const Job&, const ProgressFunc&,
                                     const ChunkFunc&) -> core::Result<std::string> {
      gate.Pass(ctx);  // returns when cancelled
      if (c.returns_result) return std::string(R"({"done":1})");
      return core::Fail(jobtest::Failure("retry", "again", true).AsError());
    }));
    ASSERT_TRUE(h.sched->Start(h.ctx));
    Spec spec = MakeSpec("k");
    spec.MaxAttempts = 5;
    std::string id = h.Submit(spec);
    ASSERT_TRUE(gate.WaitInside(1));
    ASSERT_TRUE(h.sched->Cancel(h.ctx, id));
    Job end = h.rec.WaitEnd(id);
    EXPECT_EQ(end.State, c.state);
    if (!c.returns_result) {
      EXPECT_EQ(end.Err, jobtest::Failure("cancelled", "Cancelled"));
    }
    EXPECT_EQ(end.Attempt, 1);
  }
}

// Cancels that race the ends of attempts (successes, retryable failures and
// plain failures): every job ends once, in the state it is stored with.
TEST(RunTest, CancelsRacingTheEndsOfAttemptsLeaveOneFinalState) {
  Harness h([](Options& o) { o.RetryDelay = [](int64_t) { return Duration::zero(); }; });
  h.sched->Register("k", Fn([](const core::Context&, const Job& job, const ProgressFunc& progress,
                               const ChunkFunc&) -> core::Result<std::string> {
    progress(Progress{"working", 0.5, "", 0, 0, 0});
    if (job.Title == "ok") return std::string("{}");
    return core::Fail(
        jobtest::Failure("flaky", "Flaky", job.Title == "retry").AsError());
  }));
  ASSERT_TRUE(h.sched->Start(h.ctx));
  const char* kTitles[] = {"ok", "retry", "fail"};
  std::vector<std::string> ids;
  for (int i = 0; i < 60; ++i) {
    Spec spec = MakeSpec("k", i % 2 == 0 ? "io" : "net");
    spec.Title = kTitles[i % 3];
    spec.MaxAttempts = 3;
    if (i % 5 == 4) spec.After = {ids.back()};
    ids.push_back(h.Submit(spec));
    ASSERT_TRUE(h.sched->Cancel(h.ctx, ids[i / 2]));
  }
  for (const auto& id : ids) ASSERT_TRUE(h.sched->Cancel(h.ctx, id));
  for (const auto& id : ids) h.rec.WaitEnd(id);
  h.sched->Flush();
  EXPECT_TRUE(h.sched->Idle());
  for (const auto& id : ids) {
    std::vector<std::string> states = h.rec.States(id);
    EXPECT_EQ(std::count_if(states.begin(), states.end(), [](const std::string& s) {
                return Terminal(s);
              }), 1) << id << ": " << ::testing::PrintToString(states);
    EXPECT_EQ(h.Stored(id).State, states.back()) << id;
    EXPECT_EQ(h.sched->Get(h.ctx, id)->State, states.back()) << id;
  }
}

TEST(RunTest, ProgressIsThrottledPerStage) {
  FakeClock clock;
  Harness h([&](Options& o) { clock.Install(o); });
  h.sched->Register("k", Fn([&](const core::Context&, const Job&, const ProgressFunc& progress,
                                const ChunkFunc& chunk) -> core::Result<std::string> {
    EXPECT_FALSE(chunk);
    for (int i = 0; i <= 25; ++i) {
      progress(Progress{"reading", i / 25.0, "", 0, i, 25});
      clock.Advance(10ms);
    }
    progress(Progress{"writing", -1, "last", 0, 0, 0});
    return std::string();
  }));
  ASSERT_TRUE(h.sched->Start(h.ctx));
  std::string id = h.Submit(MakeSpec("k"));
  Job end = h.rec.WaitEnd(id);
  std::vector<int64_t> reading;
  int writing = 0;
  for (const auto& ev : h.rec.Events(id)) {
    if (ev.Job.State != kRunning) continue;
    if (ev.Job.Progress.Stage == "reading") reading.push_back(ev.Job.Progress.Bytes);
    if (ev.Job.Progress.Stage == "writing") ++writing;
  }
  EXPECT_EQ(reading, (std::vector<int64_t>{0, 10, 20}));
  EXPECT_EQ(writing, 1);
  EXPECT_EQ(end.Progress, (Progress{"writing", -1, "last", 0, 0, 0}));
  EXPECT_EQ(h.Stored(id).Progress.Message, "last");
}

TEST(RunTest, StreamingJobsGetAChunkFunctionAndOneEventPerChunk) {
  Harness h;
  ProgressFunc kept;
  h.sched->Register("k", Fn([&](const core::Context&, const Job&, const ProgressFunc& progress,
                                const ChunkFunc& chunk) -> core::Result<std::string> {
    kept = progress;
    if (!chunk) return std::string(R"({"chunks":false})");
    chunk(R"({"text":"a"})");
    chunk("[2]");
    return std::string(R"({"chunks":true})");
  }));
  ASSERT_TRUE(h.sched->Start(h.ctx));
  Spec streaming = MakeSpec("k");
  streaming.Params = R"({"stream":true,"library":"L"})";
  std::string s = h.Submit(streaming);
  EXPECT_EQ(h.rec.WaitEnd(s).Result, R"({"chunks":true})");
  std::vector<std::string> chunks;
  for (const auto& ev : h.rec.Events(s)) {
    if (!ev.Chunk.empty()) chunks.push_back(ev.Chunk);
  }
  EXPECT_EQ(chunks, (std::vector<std::string>{R"({"text":"a"})", "[2]"}));

  Spec plain = MakeSpec("k");
  plain.Params = R"({"stream":false})";
  std::string p = h.Submit(plain);
  EXPECT_EQ(h.rec.WaitEnd(p).Result, R"({"chunks":false})");

  // Reports of an attempt that ended are dropped.
  size_t before = h.rec.Size();
  kept(Progress{"late", 1, "", 0, 0, 0});
  h.sched->Flush();
  EXPECT_EQ(h.rec.Size(), before);
}

}  // namespace
}  // namespace lumbra::jobs
