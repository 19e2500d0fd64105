#include "jobs/outbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/bus.h"
#include "core/log.h"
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
  EXPECT_EQ(seen, (std::vector<std::string>{"a queued queued ", "a running running ",
                                            "a running running [1]", "b queued - ",
                                            "a succeeded succeeded "}));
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
