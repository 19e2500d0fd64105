// Lanes, dispatch order, holds, admission and memory retention.
#include <gtest/gtest.h>

#include <atomic>

#include "jobs/errors.h"
#include "jobs/testing_test.h"

namespace lumbra::jobs {
namespace {

using namespace std::chrono_literals;
using jobtest::Fn;
using jobtest::Gate;
using jobtest::Harness;
using jobtest::MakeSpec;

TEST(DispatchTest, EachLaneRunsAsManyJobsAtOnceAsItHasSlots) {
  struct Case {
    std::string lane;
    int slots;
    std::map<Lane, int> override;
  };
  const Case kCases[] = {
      {"io", 4, {}},    {"thumb", 4, {}}, {"media", 2, {}}, {"gpu", 1, {}},
      {"net", 3, {}},   {"tool", 2, {}},  {"other", 1, {}}, {"io", 2, {{"io", 2}}},
      // A count below 1 would stall the lane for good: it counts as not given.
      {"io", 4, {{"io", 0}}}, {"gpu", 1, {{"gpu", -1}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lane + " " + std::to_string(c.slots));
    Gate gate;
    Harness h([&](Options& o) { o.Slots = c.override; });
    h.sched->Register("k", jobtest::AtGate(gate));
    std::vector<std::string> ids;
    for (int i = 0; i <= c.slots; ++i) ids.push_back(h.Submit(MakeSpec("k", c.lane)));
    ASSERT_TRUE(h.sched->Start(h.ctx));
    ASSERT_TRUE(gate.WaitInside(c.slots));
    // The pass that started them is over once Get has the lock.
    EXPECT_EQ(h.sched->Get(h.ctx, ids.back())->State, kQueued);
    EXPECT_EQ(gate.Inside(), c.slots);
    gate.Open(1);
    h.rec.WaitState(ids.back(), kRunning);
    gate.Open();
    for (const auto& id : ids) EXPECT_EQ(h.rec.WaitEnd(id).State, kSucceeded);
    EXPECT_EQ(gate.MaxInside(), c.slots);
  }
}

TEST(DispatchTest, HigherPriorityStartsFirstWithoutStoppingTheRunningJob) {
  Gate gate;
  Harness h;
  h.sched->Register("k", jobtest::AtGate(gate));
  ASSERT_TRUE(h.sched->Start(h.ctx));
  std::string first = h.Submit(MakeSpec("k", "gpu", 0));
  ASSERT_TRUE(gate.WaitInside(1));
  std::string low = h.Submit(MakeSpec("k", "gpu", -10));
  std::string high = h.Submit(MakeSpec("k", "gpu", 10));
  h.sched->Flush();
  EXPECT_EQ(h.sched->Get(h.ctx, first)->State, kRunning);
  EXPECT_EQ(h.sched->Get(h.ctx, high)->State, kQueued);
  gate.Open();
  for (const auto& id : {first, high, low}) EXPECT_EQ(h.rec.WaitEnd(id).State, kSucceeded);
  std::vector<std::string> running;
  for (const auto& ev : h.rec.Events()) {
    if (ev.Job.State == kRunning) running.push_back(ev.Job.ID);
  }
  EXPECT_EQ(running, (std::vector<std::string>{first, high, low}));
}

TEST(DispatchTest, OneEventPerStateChangeInOrder) {
  Harness h;
  h.sched->Register("k", jobtest::Succeed());
  std::string a = h.Submit(MakeSpec("k"));
  Spec b_spec = MakeSpec("k");
  b_spec.After = {a};
  std::string b = h.Submit(b_spec);
  ASSERT_TRUE(h.sched->Start(h.ctx));
  h.rec.WaitEnd(b);
  h.sched->Flush();
  EXPECT_EQ(h.rec.States(a), (std::vector<std::string>{"queued", "running", "succeeded"}));
  EXPECT_EQ(h.rec.States(b), (std::vector<std::string>{"waiting", "queued", "running", "succeeded"}));
  Job end = h.rec.Events(a).back().Job;
  EXPECT_EQ(end.Result, "{}");
  EXPECT_NE(end.Started, core::Time{});
  EXPECT_GE(end.Finished, end.Started);
}

TEST(DispatchTest, AReceiverOfRunningFindsRunningStored) {
  MemStore store;
  std::vector<std::string> stored_on_running;
  Harness h([&](Options& o) {
    o.Publish = [&](const Updated& ev) {
      if (ev.Job.State == kRunning) {
        Filter f =
            jobtest::InStates(AllStates(), std::vector<std::string>{ev.Job.ID});
        stored_on_running.push_back(store.LoadJobs(core::Context::Background(), f)->front().State);
      }
      h.rec.Take(ev);
    };
  }, &store);
  h.sched->Register("k", jobtest::Succeed());
  ASSERT_TRUE(h.sched->Start(h.ctx));
  h.rec.WaitEnd(h.Submit(MakeSpec("k")));
  h.sched->Flush();
  // Saved before it is announced; the group saved with it may already hold
  // the job's end, never a state before running.
  ASSERT_EQ(stored_on_running.size(), 1u);
  EXPECT_TRUE(stored_on_running[0] == "running" || stored_on_running[0] == "succeeded")
      << stored_on_running[0];
}

TEST(DispatchTest, HoldsKeepLowPrioritiesWaiting) {
  Harness h;
  h.sched->Register("k", jobtest::Succeed());
  ASSERT_TRUE(h.sched->Start(h.ctx));
  h.sched->Hold({{"io", 0}});
  std::string low = h.Submit(MakeSpec("k", "io", -10));
  std::string mid = h.Submit(MakeSpec("k", "io", 0));
  std::string high = h.Submit(MakeSpec("k", "io", 10));
  h.rec.WaitEnd(mid);
  h.rec.WaitEnd(high);
  EXPECT_EQ(h.sched->Get(h.ctx, low)->State, kQueued);
  h.sched->Hold({});
  EXPECT_EQ(h.rec.WaitEnd(low).State, kSucceeded);

  // Two holders on one lane: the level stays until both let go.
  h.sched->Hold({{"gpu", 10}});
  h.sched->HoldFor("memory", {{"gpu", 10}});
  std::string gpu = h.Submit(MakeSpec("k", "gpu", 0));
  std::string urgent = h.Submit(MakeSpec("k", "gpu", 10));
  h.rec.WaitEnd(urgent);
  h.sched->Hold({});
  h.rec.WaitEnd(h.Submit(MakeSpec("k", "io")));  // a later pass
  EXPECT_EQ(h.sched->Get(h.ctx, gpu)->State, kQueued);
  h.sched->HoldFor("memory", {});
  EXPECT_EQ(h.rec.WaitEnd(gpu).State, kSucceeded);
}

TEST(DispatchTest, AdmitRefusalsAreAskedAgainAtTheNextWakeUp) {
  std::atomic<bool> allow = false;
  std::atomic<size_t> active_seen = 0;
  Harness h([&](Options& o) {
    o.Admit = [&](const Job& job, const ActiveLister& active) {
      active_seen = active().size();
      return job.Kind != "gated" || allow.load();
    };
  });
  h.sched->Register("gated", jobtest::Succeed());
  h.sched->Register("k", jobtest::Succeed());
  ASSERT_TRUE(h.sched->Start(h.ctx));
  std::string gated = h.Submit(MakeSpec("gated", "gpu"));
  h.rec.WaitEnd(h.Submit(MakeSpec("k", "gpu")));  // the next of its lane may go
  EXPECT_EQ(h.sched->Get(h.ctx, gated)->State, kQueued);
  allow = true;
  h.Submit(MakeSpec("k", "io"));  // a wake-up
  EXPECT_EQ(h.rec.WaitEnd(gated).State, kSucceeded);
  EXPECT_GE(active_seen, 1u);
}

TEST(DispatchTest, FinishedJobsBeyondTheLimitLeaveMemoryButNotTheStore) {
  Harness h;
  h.sched->Register("k", jobtest::Succeed());
  std::vector<Node> nodes;
  for (int i = 0; i < 201; ++i) {
    Node n;
    n.Key = "n" + std::to_string(i);
    n.Spec = MakeSpec("k", "one");  // one slot: they finish in order
    n.Spec.Title = "original";
    nodes.push_back(n);
  }
  auto ids = h.sched->SubmitGraph(h.ctx, nodes);
  ASSERT_TRUE(ids);
  ASSERT_TRUE(h.sched->Start(h.ctx));
  h.rec.WaitEnd(ids->at("n200"));
  h.sched->Flush();
  // Change two stored rows behind the scheduler's back.
  for (const char* key : {"n0", "n1"}) {
    Job row = h.Stored(ids->at(key));
    row.Title = "changed in the store";
    ASSERT_TRUE(h.mem.SaveJob(h.ctx, row));
  }
  EXPECT_EQ(h.sched->Get(h.ctx, ids->at("n0"))->Title, "changed in the store");
  EXPECT_EQ(h.sched->Get(h.ctx, ids->at("n1"))->Title, "original");
  EXPECT_EQ(h.sched->Get(h.ctx, ids->at("n0"))->State, kSucceeded);
  // It is still known as succeeded: a job after it starts at once.
  Spec after = MakeSpec("k");
  after.After = {ids->at("n0")};
  EXPECT_EQ(h.rec.WaitEnd(h.Submit(after)).State, kSucceeded);
}

}  // namespace
}  // namespace lumbra::jobs
