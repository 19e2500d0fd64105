#include "jobs/outbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>

#include "core/bus.h"
#include "core/format.h"
#include "core/log.h"
#include "jobs/errors.h"
#include "jobs/memstore.h"
#include "jobs/testing_test.h"

namespace lumbra::jobs {
namespace {

using jobtest::FlakyStore;
using jobtest::Gate;
using jobtest::Harness;
using jobtest::MakeSpec;
using jobtest::Recorder;

Job MakeJob(std::string id, std::string state) {
  Job j;
  j.ID = std::move(id);
  j.Kind = "library.ingest";
  j.Lane = "io";
  j.State = std::move(state);
  return j;
}

// Collects log lines given to Logf.
struct Lines {
  std::mutex mu;
  std::vector<std::string> lines;
  std::function<void(std::string_view)> Logf() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
    };
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mu);
    return lines;
  }
};

TEST(OutboxTest, SavesBeforePublishingInOrder) {
  MemStore store;
  std::vector<std::string> seen;  // "<id> <event state> <stored state>"
  auto publish = [&](const Updated& ev) {
    Filter f;
    f.IDs = std::vector<std::string>{ev.Job.ID};
    f.States = AllStates();
    auto stored = store.LoadJobs(core::Context::Background(), f);
    seen.push_back(ev.Job.ID + " " + ev.Job.State + " " +
                   (stored && !stored->empty() ? stored->front().State : "-") + " " + ev.Chunk);
  };
  Outbox box(&store, publish, nullptr);
  box.Push(MakeJob("a", "queued"), "", true);
  box.Push(MakeJob("a", "running"), "", true);
  box.Push(MakeJob("a", "running"), "[1]", false);  // a chunk is never saved
  box.Push(MakeJob("b", "queued"), "", false);      // not saved: nothing stored
  box.Push(MakeJob("a", "succeeded"), "", true);
  // Stopped before the writer even starts: it still handles everything.
  auto [ctx, stop] = core::WithCancel(core::Context::Background());
  stop();
  box.Run(ctx);
  // The five changes make one group: all of it is saved before the first
  // event goes out, so each event finds its job's last state of the group.
  EXPECT_EQ(seen, (std::vector<std::string>{"a queued succeeded ", "a running succeeded ",
                                            "a running succeeded [1]", "b queued - ",
                                            "a succeeded succeeded "}));
}

// A store that records each save call as "SaveJobs a:queued b:queued" or
// "SaveJob a:queued", and fails the calls `fail` refuses.
class CallStore : public MemStore {
 public:
  // Given the call's text: an error fails the call.
  std::function<core::Result<void>(const std::string&)> fail;
  // When set, every call waits at this gate first.
  Gate* gate = nullptr;

  core::Result<void> SaveJob(const core::Context& ctx, const Job& job) override {
    if (auto r = Call("SaveJob", {job}); !r) return r;
    return MemStore::SaveJob(ctx, job);
  }
  core::Result<void> SaveJobs(const core::Context& ctx, const std::vector<Job>& jobs) override {
    if (auto r = Call("SaveJobs", jobs); !r) return r;
    return MemStore::SaveJobs(ctx, jobs);
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // Fails every call holding job id with "refused"; "" fails none.
  void Refuse(const std::string& id) {
    fail = [id](const std::string& call) -> core::Result<void> {
      if (!id.empty() && call.find(" " + id + ":") != std::string::npos) {
        return core::Fail("refused");
      }
      return {};
    };
  }

 private:
  core::Result<void> Call(std::string text, const std::vector<Job>& jobs) {
    for (const Job& j : jobs) text += " " + j.ID + ":" + j.State;
    {
      std::lock_guard lock(mu_);
      calls_.push_back(text);
    }
    if (gate != nullptr) gate->Pass(core::Context::Background());
    if (fail) return fail(text);
    return {};
  }

  std::mutex mu_;
  std::vector<std::string> calls_;
};

TEST(OutboxTest, SavesEachGroupInOneCallAndPublishesInOrder) {
  struct Change {
    const char* id;
    const char* state;
    const char* chunk;
    bool save;
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;
    // Every save call holding this job fails; "" fails none.
    std::string refused;
    std::vector<std::string> calls;
    std::vector<std::string> logged;
  };
  const Case kCases[] = {
      {"one group, chunks and unsaved changes left out",
       {{"a", "queued", "", true},
        {"a", "running", "", true},
        {"a", "running", "[1]", false},
        {"b", "queued", "", false},
        {"a", "succeeded", "", true}},
       "",
       {"SaveJobs a:queued a:running a:succeeded"},
       {}},
      {"a lone save is one SaveJob",
       {{"a", "queued", "", true}, {"b", "queued", "", false}},
       "",
       {"SaveJob a:queued"},
       {}},
      {"nothing to save calls nothing", {{"a", "running", "[1]", false}}, "", {}, {}},
      {"a failed group is saved change by change",
       {{"a", "queued", "", true}, {"b", "queued", "", true}, {"c", "queued", "", true}},
       "b",
       {"SaveJobs a:queued b:queued c:queued", "SaveJob a:queued", "SaveJob b:queued",
        "SaveJob c:queued"},
       {"jobs: saving b: refused"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CallStore store;
    store.Refuse(c.refused);
    Recorder rec;
    Lines log;
    Outbox box(&store, rec.Publish(), log.Logf());
    for (const auto& ch : c.changes) box.Push(MakeJob(ch.id, ch.state), ch.chunk, ch.save);
    auto [ctx, stop] = core::WithCancel(core::Context::Background());
    stop();
    box.Run(ctx);
    EXPECT_EQ(store.Calls(), c.calls);
    EXPECT_EQ(log.Get(), c.logged);
    std::vector<std::string> want, got;
    for (const auto& ch : c.changes) want.push_back(std::string(ch.id) + " " + ch.state + " " + ch.chunk);
    for (const auto& ev : rec.Events()) got.push_back(ev.Job.ID + " " + ev.Job.State + " " + ev.Chunk);
    EXPECT_EQ(got, want);
  }
}

// Jobs handed over by Enqueue (new jobs) join the group like changes and are
// never published; when the group fails, they are saved together on their
// own and their ticket gets that save's result.
TEST(OutboxTest, EnqueuedJobsJoinTheGroupAndTheirTicketTellsTheirSave) {
  struct Step {
    std::vector<const char*> ids;  // one id: a change of that job; more: an Enqueue
    bool enqueue = false;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string refused;  // every save call holding this job fails
    std::vector<std::string> calls;
    std::vector<std::string> logged;
    std::vector<std::string> tickets;  // each ticket's error message, "" when saved
    std::vector<std::string> published;
  };
  const Case kCases[] = {
      {"one call for the changes and the enqueued jobs",
       {{{"a"}}, {{"b", "c"}, true}},
       "",
       {"SaveJobs a:queued b:queued c:queued"},
       {},
       {""},
       {"a"}},
      {"one enqueued job alone is one SaveJob", {{{"b"}, true}}, "", {"SaveJob b:queued"}, {}, {""}, {}},
      {"a refused change costs the enqueued jobs nothing",
       {{{"a"}}, {{"b", "c"}, true}},
       "a",
       {"SaveJobs a:queued b:queued c:queued", "SaveJob a:queued", "SaveJobs b:queued c:queued"},
       {"jobs: saving a: refused"},
       {""},
       {"a"}},
      {"refused enqueued jobs fail together and alone",
       {{{"a"}}, {{"b", "x"}, true}, {{"d"}, true}},
       "x",
       {"SaveJobs a:queued b:queued x:queued d:queued", "SaveJob a:queued",
        "SaveJobs b:queued x:queued", "SaveJob d:queued"},
       {},
       {"refused", ""},
       {"a"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CallStore store;
    store.Refuse(c.refused);
    Recorder rec;
    Lines log;
    Outbox box(&store, rec.Publish(), log.Logf());
    std::deque<std::vector<Job>> batches;  // kept until the tickets are done
    std::vector<Outbox::Ticket> tickets;
    for (const auto& step : c.steps) {
      if (!step.enqueue) {
        box.Push(MakeJob(step.ids.front(), "queued"), "", true);
        continue;
      }
      auto& batch = batches.emplace_back();
      for (const char* id : step.ids) batch.push_back(MakeJob(id, "queued"));
      tickets.push_back(box.Enqueue(batch));
    }
    auto [ctx, stop] = core::WithCancel(core::Context::Background());
    stop();
    box.Run(ctx);
    std::vector<std::string> answers;
    for (auto& t : tickets) {
      auto r = t.Wait();
      answers.push_back(r ? "" : r.error().Message());
    }
    EXPECT_EQ(answers, c.tickets);
    EXPECT_EQ(store.Calls(), c.calls);
    EXPECT_EQ(log.Get(), c.logged);
    std::vector<std::string> published;
    for (const auto& ev : rec.Events()) published.push_back(ev.Job.ID);
    EXPECT_EQ(published, c.published);
  }
}

// The group commit: jobs enqueued while a group is being saved wait for the
// next group, and all of them share its one save; each ticket is answered
// once its group is stored.
TEST(OutboxTest, JobsEnqueuedDuringASaveShareTheNextOne) {
  CallStore store;
  Gate gate;
  store.gate = &gate;
  Outbox box(&store, nullptr, nullptr);
  auto [ctx, stop] = core::WithCancel(core::Context::Background());
  std::jthread writer([&box, ctx = ctx] { box.Run(ctx); });
  std::vector<Job> first = {MakeJob("a", "queued")};
  auto a = box.Enqueue(first);
  ASSERT_TRUE(gate.WaitInside(1));  // a's group is being saved
  std::deque<std::vector<Job>> batches;
  std::vector<Outbox::Ticket> later;
  for (const char* id : {"b", "c", "d"}) {
    batches.push_back({MakeJob(id, "queued")});
    later.push_back(box.Enqueue(batches.back()));
  }
  std::atomic<bool> a_done = false;
  std::jthread waiter([&] {
    EXPECT_TRUE(a.Wait());
    a_done = true;
  });
  EXPECT_FALSE(a_done);
  gate.Open();
  waiter.join();
  auto stored_now = [&](const char* id) {
    Filter f = jobtest::InStates(AllStates(), std::vector<std::string>{id});
    auto got = store.LoadJobs(core::Context::Background(), f);
    return got && got->size() == 1;
  };
  EXPECT_TRUE(stored_now("a"));
  for (size_t i = 0; i < later.size(); ++i) {
    EXPECT_TRUE(later[i].Wait());
    EXPECT_TRUE(stored_now(batches[i].front().ID.c_str()));
  }
  EXPECT_EQ(store.Calls(), (std::vector<std::string>{"SaveJob a:queued",
                                                     "SaveJobs b:queued c:queued d:queued"}));
  stop();
  writer.join();
  // Once the writer was told to stop, nothing is taken any more.
  std::vector<Job> late = {MakeJob("e", "queued")};
  auto refused = box.Commit(late);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(core::Is(refused.error(), ErrClosed));
  EXPECT_TRUE(box.Commit({}));  // nothing to save: saved
}

TEST(OutboxTest, AGroupTakesAtMostMaxGroupChanges) {
  CallStore store;
  Outbox box(&store, nullptr, nullptr);
  for (size_t i = 0; i < Outbox::kMaxGroup + 2; ++i) {
    box.Push(MakeJob("j" + std::to_string(i), "queued"), "", true);
  }
  auto [ctx, stop] = core::WithCancel(core::Context::Background());
  stop();
  box.Run(ctx);
  auto calls = store.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(static_cast<size_t>(std::count(calls[0].begin(), calls[0].end(), ':')),
            Outbox::kMaxGroup);
  EXPECT_EQ(calls[1], core::Sprintf("SaveJobs j%d:queued j%d:queued", Outbox::kMaxGroup,
                                    Outbox::kMaxGroup + 1));
}

TEST(OutboxTest, FlushWaitsForTheGroupBeingSaved) {
  CallStore store;
  Gate gate;
  store.gate = &gate;
  Recorder rec;
  Outbox box(&store, rec.Publish(), nullptr);
  // Both changes are appended before the writer starts: one group.
  box.Push(MakeJob("a", "queued"), "", true);
  box.Push(MakeJob("b", "queued"), "", true);
  auto [ctx, stop] = core::WithCancel(core::Context::Background());
  std::jthread writer([&box, ctx = ctx] { box.Run(ctx); });
  ASSERT_TRUE(gate.WaitInside(1));  // the group's save is under way
  std::atomic<bool> flushed = false;
  std::jthread flusher([&] {
    box.Flush();
    flushed = true;
  });
  EXPECT_FALSE(flushed);
  EXPECT_EQ(rec.Size(), 0u);
  gate.Open();
  flusher.join();
  // Flush returned: the group is saved and its events are out.
  EXPECT_EQ(rec.Size(), 2u);
  Filter all;
  all.States = AllStates();
  auto stored = store.LoadJobs(core::Context::Background(), all);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 2u);
  EXPECT_EQ(store.Calls(), std::vector<std::string>{"SaveJobs a:queued b:queued"});
  stop();
  writer.join();
}

TEST(OutboxTest, FailedSavesAreLoggedAndEventsStillGoOut) {
  FlakyStore store;
  store.before_save = [](const Job&) -> core::Result<void> { return core::Fail("disk gone"); };
  Recorder rec;
  Lines log;
  Outbox box(&store, rec.Publish(), log.Logf());
  box.Push(MakeJob("a", "queued"), "", true);
  box.Push(MakeJob("b", "queued"), "", true);
  auto [ctx, stop] = core::WithCancel(core::Context::Background());
  stop();
  box.Run(ctx);
  EXPECT_EQ(rec.Size(), 2u);
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"jobs: saving a: disk gone",
                                                 "jobs: saving b: disk gone"}));
}

TEST(OutboxTest, FlushWaitsForEarlierChangesAndNotAfterStop) {
  MemStore store;
  Gate gate;
  Recorder rec;
  auto bg = core::Context::Background();
  Outbox box(&store, [&](const Updated& ev) {
    if (ev.Job.ID == "slow") gate.Pass(bg);
    rec.Take(ev);
  }, nullptr);
  auto [ctx, stop] = core::WithCancel(bg);
  std::jthread writer([&box, ctx = ctx] { box.Run(ctx); });
  box.Push(MakeJob("slow", "queued"), "", true);
  box.Push(MakeJob("next", "queued"), "", true);
  std::atomic<bool> flushed = false;
  std::jthread flusher([&] {
    box.Flush();
    flushed = true;
  });
  ASSERT_TRUE(gate.WaitInside(1));
  EXPECT_FALSE(flushed);
  gate.Open();
  flusher.join();
  EXPECT_EQ(rec.Size(), 2u);
  stop();
  writer.join();
  box.Flush();  // returns at once once stopped
}

TEST(OutboxTest, JobsRunToTheirEndWhenTheStoreStopsSaving) {
  FlakyStore store;
  std::atomic<bool> broken = false;
  store.before_save = [&](const Job&) -> core::Result<void> {
    if (broken) return core::Fail("disk I/O error");
    return {};
  };
  Lines log;
  Harness h([&](Options& o) { o.Logf = log.Logf(); }, &store);
  h.sched->Register("k", jobtest::Succeed());
  std::string id = h.Submit(MakeSpec("k"));
  broken = true;
  ASSERT_TRUE(h.sched->Start(h.ctx));
  EXPECT_EQ(h.rec.WaitEnd(id).State, kSucceeded);
  h.sched->Flush();
  EXPECT_EQ(h.rec.States(id), (std::vector<std::string>{"queued", "running", "succeeded"}));
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"jobs: saving " + id + ": disk I/O error",
                                                 "jobs: saving " + id + ": disk I/O error"}));
  EXPECT_EQ(h.Stored(id).State, kQueued);  // what the next start would find
}

// A subscriber of the bus that throws must not end the writer: later saves
// and "job.updated" events go on, and the fault is logged.
TEST(OutboxTest, ASubscriberThatThrowsDoesNotStopSavesOrEvents) {
  std::mutex log_mu;
  std::vector<core::LogEntry> logged;
  core::SetLogSink([&](const core::LogEntry& e) {
    std::lock_guard lock(log_mu);
    logged.push_back(e);
  });
  core::Bus bus;
  int thrown = 0;
  bus.Subscribe([&](const core::Event&) {
    if (thrown++ < 2) throw std::runtime_error("subscriber fault");
  }, {"job.updated"});
  Recorder rec;
  core::On<Updated>(&bus, [&rec](const Updated& ev) { rec.Take(ev); });
  {
    Harness h([&bus](Options& o) {
      o.Publish = [&bus](const Updated& ev) { bus.Publish(ev); };
    });
    h.sched->Register("k", jobtest::Succeed());
    ASSERT_TRUE(h.sched->Start(h.ctx));
    std::string a = h.Submit(MakeSpec("k"));
    std::string b = h.Submit(MakeSpec("k"));
    rec.WaitState(b, kSucceeded);
    rec.WaitState(a, kSucceeded);
    h.sched->Flush();
    EXPECT_EQ(h.Stored(a).State, kSucceeded);
    EXPECT_EQ(h.Stored(b).State, kSucceeded);
    // The first two events reached the throwing subscriber only.
    EXPECT_EQ(rec.Size() + 2, static_cast<size_t>(thrown));
  }
  core::SetLogSink(nullptr);
  std::lock_guard lock(log_mu);
  int publishing = 0;
  for (const auto& e : logged) {
    if (e.Message.starts_with("jobs: publishing ") &&
        e.Message.ends_with(": subscriber fault")) {
      ++publishing;
    }
  }
  EXPECT_EQ(publishing, 2);
}

}  // namespace
}  // namespace lumbra::jobs
