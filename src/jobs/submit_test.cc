// Submission of jobs and graphs and the dependencies between jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "jobs/errors.h"
#include "jobs/testing_test.h"

namespace lumbra::jobs {
namespace {

using jobtest::FlakyStore;
using jobtest::Fn;
using jobtest::Gate;
using jobtest::Harness;
using jobtest::MakeSpec;

Node MakeNode(std::string key, std::vector<std::string> after = {}, std::string lane = "io") {
  Node n;
  n.Key = std::move(key);
  n.Spec = MakeSpec("k", std::move(lane));
  n.Spec.After = std::move(after);
  return n;
}

// An executor that fails the jobs whose Title is "fail" and succeeds the others.
std::shared_ptr<Executor> ByTitle() {
  return Fn([](const core::Context&, const Job& job, const ProgressFunc&,
               const ChunkFunc&) -> core::Result<std::string> {
    if (job.Title == "fail") return core::Fail("it broke");
    return std::string("{}");
  });
}

TEST(SubmitTest, RefusesInvalidGraphsBeforeSavingAnything) {
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    std::string message;
  };
  Node no_lane = MakeNode("a");
  no_lane.Spec.Lane.clear();
  Node no_kind = MakeNode("a");
  no_kind.Spec.Kind.clear();
  const Case kCases[] = {
      {"empty", {}, "jobs: invalid job: empty graph"},
      {"no key", {MakeNode("a"), MakeNode("b"), MakeNode("")}, "jobs: invalid job: node 2 has no key"},
      {"duplicate", {MakeNode("a"), MakeNode("a")}, R"(jobs: invalid job: duplicate key "a")"},
      {"no lane", {no_lane}, R"(jobs: invalid job: node "a" needs a kind and a lane)"},
      {"no kind", {MakeNode("b"), no_kind}, R"(jobs: invalid job: node "a" needs a kind and a lane)"},
      {"cycle", {MakeNode("A", {"B"}), MakeNode("B", {"A"})}, R"(jobs: invalid job: cycle through "A")"},
      {"long cycle", {MakeNode("x"), MakeNode("A", {"C"}), MakeNode("B", {"A"}), MakeNode("C", {"B"})},
       R"(jobs: invalid job: cycle through "A")"},
      {"self", {MakeNode("A", {"A"})}, R"(jobs: invalid job: cycle through "A")"},
  };
  Harness h;
  for (const auto& c : kCases) {
    auto ids = h.sched->SubmitGraph(h.ctx, c.nodes);
    ASSERT_FALSE(ids) << c.name;
    EXPECT_TRUE(core::Is(ids.error(), ErrInvalidJob)) << c.name;
    EXPECT_EQ(ids.error().Message(), c.message) << c.name;
  }
  auto unknown = h.sched->SubmitGraph(h.ctx, {MakeNode("a", {"01NOSUCHJOB"})});
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(core::Is(unknown.error(), ErrNoSuchJob));
  EXPECT_EQ(unknown.error().Message(), "jobs: no such job: dependency 01NOSUCHJOB");

  h.sched->Flush();
  EXPECT_EQ(h.rec.Size(), 0u);
  Filter all;
  all.States = AllStates();
  EXPECT_TRUE(h.mem.LoadJobs(h.ctx, all)->empty());
}

TEST(SubmitTest, ADependentFollowsWhatItsDependencyDid) {
  struct Case {
    const char* name;
    std::string a_does;  // "succeed", "fail", "cancel"
    std::vector<std::string> b_states;
    std::optional<Error> b_err;
  };
  const Case kCases[] = {
      {"A succeeds",
       "succeed",
       {"waiting", "queued", "running", "succeeded"},
       std::nullopt},
      {"A fails",
       "fail",
       {"waiting", "failed"},
       jobtest::Failure("dependency_failed", "A job it depends on failed")},
      {"A is cancelled",
       "cancel",
       {"waiting", "cancelled"},
       jobtest::Failure("cancelled", "A job it depends on was cancelled")},
  };
  for (const auto& c : kCases) {
    Harness h;
    h.sched->Register("k", ByTitle());
    Node a = MakeNode("A");
    if (c.a_does == "fail") a.Spec.Title = "fail";
    auto ids = h.sched->SubmitGraph(h.ctx, {MakeNode("B", {"A"}), a});
    ASSERT_TRUE(ids) << c.name;
    std::string a_id = ids->at("A"), b_id = ids->at("B");
    if (c.a_does == "cancel") {
      ASSERT_TRUE(h.sched->Cancel(h.ctx, a_id));
    }
    ASSERT_TRUE(h.sched->Start(h.ctx));
    Job b = h.rec.WaitEnd(b_id);
    h.sched->Flush();
    EXPECT_EQ(h.rec.States(b_id), c.b_states) << c.name;
    EXPECT_EQ(b.Err, c.b_err) << c.name;
    EXPECT_EQ(h.Stored(b_id).State, c.b_states.back()) << c.name;
    EXPECT_EQ(b.After, std::vector<std::string>{a_id});
  }
}

TEST(SubmitTest, AFailureRunsDownAChain) {
  Harness h;
  h.sched->Register("k", ByTitle());
  Node a = MakeNode("A");
  a.Spec.Title = "fail";
  auto ids = h.sched->SubmitGraph(h.ctx, {a, MakeNode("B", {"A"}), MakeNode("C", {"B"})});
  ASSERT_TRUE(ids);
  ASSERT_TRUE(h.sched->Start(h.ctx));
  Job aj = h.rec.WaitEnd(ids->at("A"));
  EXPECT_EQ(aj.State, kFailed);
  EXPECT_EQ(aj.Err, jobtest::Failure("internal", "it broke"));
  for (const char* key : {"B", "C"}) {
    Job j = h.rec.WaitEnd(ids->at(key));
    EXPECT_EQ(j.State, kFailed) << key;
    EXPECT_EQ(j.Err->Code, "dependency_failed") << key;
    EXPECT_EQ(j.Attempt, 0) << key;
  }
}

// Settling the dependents of a failed job ends them in turn, and each end may
// push older finished jobs out of memory, the failed job itself included.
TEST(SubmitTest, AFailureRunsDownAWideGraphWhileFinishedJobsLeaveMemory) {
  Harness h([](Options& o) { o.KeepFinished = 1; });
  h.sched->Register("k", ByTitle());
  Node a = MakeNode("A");
  a.Spec.Title = "fail";
  auto ids = h.sched->SubmitGraph(
      h.ctx, {a, MakeNode("B", {"A"}), MakeNode("C", {"A"}), MakeNode("D", {"C"})});
  ASSERT_TRUE(ids);
  ASSERT_TRUE(h.sched->Start(h.ctx));
  EXPECT_EQ(h.rec.WaitEnd(ids->at("A")).State, kFailed);
  for (const char* key : {"B", "C", "D"}) {
    Job j = h.rec.WaitEnd(ids->at(key));
    EXPECT_EQ(j.State, kFailed) << key;
    EXPECT_EQ(j.Err, jobtest::Failure("dependency_failed",
                                      "A job it depends on failed"))
        << key;
  }
  h.sched->Flush();
  for (const char* key : {"A", "B", "C", "D"}) {
    auto got = h.sched->Get(h.ctx, ids->at(key));
    ASSERT_TRUE(got) << key;
    EXPECT_EQ(got->State, kFailed) << key;
  }
}

TEST(SubmitTest, DependenciesOnJobsThatLeftMemoryAreLookedUpInTheStore) {
  Harness h;
  h.sched->Register("k", jobtest::Succeed());
  struct Case {
    const char* id;
    const char* state;
    const char* want;
  };
  const Case kCases[] = {{"01OLDOK", "succeeded", "succeeded"}, {"01OLDBAD", "failed", "failed"}};
  for (const auto& c : kCases) {
    Job old;
    old.ID = c.id;
    old.Kind = "k";
    old.Lane = "io";
    old.State = c.state;
    old.Finished = core::FromUnixMilli(5);
    ASSERT_TRUE(h.mem.SaveJob(h.ctx, old));
  }
  ASSERT_TRUE(h.sched->Start(h.ctx));
  for (const auto& c : kCases) {
    Spec s = MakeSpec("k");
    s.After = {c.id, c.id};  // named twice, held once
    std::string id = h.Submit(s);
    Job end = h.rec.WaitEnd(id);
    EXPECT_EQ(end.State, c.want) << c.id;
    EXPECT_EQ(end.After, std::vector<std::string>{c.id});
    EXPECT_EQ(h.rec.States(id).front(), kWaiting) << c.id;
  }
}

// A graph's rows are saved in one transaction: when one of them cannot be
// saved, none is, nothing is published and nothing stays in memory.
TEST(SubmitTest, AFailedSaveStoresNoJobOfTheGraphAndPublishesNothing) {
  FlakyStore store;
  store.before_save = [&](const Job& job) -> core::Result<void> {
    if (job.Title == "b") return core::Fail("database is locked");
    return {};
  };
  Harness h(nullptr, &store);
  Node b = MakeNode("b");
  b.Spec.Title = "b";
  auto ids = h.sched->SubmitGraph(h.ctx, {MakeNode("a"), b, MakeNode("c", {"a"})});
  ASSERT_FALSE(ids);
  EXPECT_EQ(ids.error().Message(), "jobs: saving: database is locked");
  h.sched->Flush();
  EXPECT_EQ(h.rec.Size(), 0u);
  EXPECT_TRUE(h.sched->Idle());
  Filter all;
  all.States = AllStates();
  auto stored = store.LoadJobs(h.ctx, all);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty());
  // The scheduler goes on: the next graph is saved.
  EXPECT_TRUE(h.sched->SubmitGraph(h.ctx, {MakeNode("a"), MakeNode("c", {"a"})}));
}

// The caller's context decides only until the jobs are handed to the writer:
// ended before, nothing is saved; ending while the writer saves them, the
// submission stands, since the rows may be committed already.
TEST(SubmitTest, TheCallersContextCountsUntilTheJobsAreHandedOver) {
  struct Case {
    const char* name;
    bool cancel_before;  // else cancelled while the rows are saved
  };
  const Case kCases[] = {{"ended before Submit", true}, {"ended during the save", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FlakyStore store;
    auto [ctx, cancel] = core::WithCancel(core::Context::Background());
    store.before_save = [cancel = cancel](const Job&) -> core::Result<void> {
      cancel();
      return {};
    };
    Harness h(nullptr, &store);
    if (c.cancel_before) cancel();
    auto ids = h.sched->SubmitGraph(ctx, {MakeNode("a"), MakeNode("b")});
    h.sched->Flush();
    Filter all;
    all.States = AllStates();
    auto stored = store.LoadJobs(h.ctx, all);
    ASSERT_TRUE(stored);
    if (c.cancel_before) {
      ASSERT_FALSE(ids);
      EXPECT_TRUE(core::Is(ids.error(), core::ErrCancelled));
      EXPECT_TRUE(stored->empty());
      EXPECT_EQ(h.rec.Size(), 0u);
      continue;
    }
    ASSERT_TRUE(ids) << ids.error().Message();
    ASSERT_EQ(stored->size(), 2u);
    for (const auto& key : {"a", "b"}) {
      EXPECT_EQ(h.Stored(ids->at(key)).State, kQueued) << key;
      EXPECT_EQ(h.rec.States(ids->at(key)), std::vector<std::string>{"queued"}) << key;
    }
  }
}

// Events are published on the writer's thread; a receiver that submits a
// follow-up there must not wait for the writer, which would wait for it.
TEST(SubmitTest, AReceiverOfAnEventMaySubmit) {
  std::optional<core::Result<std::string>> follow;  // set on the writer's thread
  Harness h([&](Options& o) {
    o.Publish = [&](const Updated& ev) {
      if (ev.Job.Title == "first" && ev.Job.State == kSucceeded) {
        Spec next = MakeSpec("k");
        next.Title = "second";
        follow = h.sched->Submit(h.ctx, next);
      }
      h.rec.Take(ev);
    };
  });
  h.sched->Register("k", jobtest::Succeed());
  ASSERT_TRUE(h.sched->Start(h.ctx));
  Spec first = MakeSpec("k");
  first.Title = "first";
  h.rec.WaitEnd(h.Submit(first));
  ASSERT_TRUE(h.rec.WaitFor([](const std::vector<Updated>& evs) {
    for (const auto& ev : evs) {
      if (ev.Job.Title == "second" && ev.Job.State == kSucceeded) return true;
    }
    return false;
  }));
  h.sched->Flush();
  ASSERT_TRUE(follow.has_value() && follow->has_value());
  EXPECT_EQ(h.Stored(**follow).State, kSucceeded);
}

TEST(SubmitTest, AGraphSharesOneCreationTimeAndStartsInInputOrder) {
  Harness h;
  std::mutex mu;
  std::vector<std::string> started;
  h.sched->Register("k", Fn([&](const core::Context&, const Job& job, const ProgressFunc&,
                                const ChunkFunc&) -> core::Result<std::string> {
    std::lock_guard lock(mu);
    started.push_back(job.ID);
    return std::string();
  }));
  std::vector<Node> nodes;
  for (const char* key : {"n0", "n1", "n2", "n3", "n4"}) nodes.push_back(MakeNode(key, {}, "gpu"));
  auto ids = h.sched->SubmitGraph(h.ctx, nodes);
  ASSERT_TRUE(ids);
  std::vector<std::string> in_order;
  for (const auto& n : nodes) in_order.push_back(ids->at(n.Key));
  EXPECT_TRUE(std::is_sorted(in_order.begin(), in_order.end()));
  ASSERT_TRUE(h.sched->Start(h.ctx));
  for (const auto& id : in_order) h.rec.WaitEnd(id);
  std::lock_guard lock(mu);
  EXPECT_EQ(started, in_order);
  auto jobs = h.sched->List(h.ctx, jobtest::InStates(AllStates()));
  ASSERT_TRUE(jobs);
  for (const auto& j : *jobs) EXPECT_EQ(j.Created, jobs->front().Created);
}

TEST(SubmitTest, SubmitGivesAQueuedJobAndClosedSchedulersRefuse) {
  Harness h;
  std::string id = h.Submit(MakeSpec("k"));
  h.sched->Flush();
  auto events = h.rec.Events(id);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Job.State, kQueued);
  EXPECT_EQ(events[0].Job.Progress.Fraction, -1);
  EXPECT_EQ(events[0].Job.Attempt, 0);
  EXPECT_EQ(id.size(), 26u);
  EXPECT_EQ(h.Stored(id).State, kQueued);  // saved before the event
  ASSERT_TRUE(h.sched->Close());
  auto refused = h.sched->Submit(h.ctx, MakeSpec("k"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(core::Is(refused.error(), ErrClosed));
  EXPECT_EQ(refused.error().Message(), "jobs: the scheduler is closed");
}

}  // namespace
}  // namespace lumbra::jobs
