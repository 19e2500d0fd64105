// Holds, job holds, parking and keeping, seen through the manager.
#include <gtest/gtest.h>

#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "jobs/executor.h"
#include "jobs/memstore.h"
#include "jobs/records.h"
#include "jobs/sched.h"
#include "library/ingest/jobspec.h"
#include "library/manager/manager.h"
#include "library/manager/manager_testing_test.h"
#include "library/model/meta.h"

namespace lumbra::library {
namespace {

using libtest::kBound;
using libtest::kCtx;
using libtest::ManagerTest;

class HoldsTest : public ManagerTest {
 protected:
  // A library folder that the recent list names; returns {id, folder}.
  std::pair<std::string, std::string> Recent(const std::string& name) {
    std::string dir = MakeLibrary(name);
    std::string id = ReadMeta(dir)->ID;
    auto recent = S().Library.Recent;
    recent.push_back({id, name, dir, now_});
    SetRecent(recent);
    return {id, dir};
  }

  void PublishJob(const std::string& id, std::string_view state) {
    jobs::Updated ev;
    ev.Job.ID = id;
    ev.Job.State = std::string(state);
    bus_.Publish(ev);
  }
};

TEST_F(HoldsTest, ReleasingCountsOnce) {
  auto r1 = M()->Hold("L");
  auto r2 = M()->Hold("L");
  EXPECT_EQ(M()->Held("L"), 2);
  r1();
  r1();
  EXPECT_EQ(M()->Held("L"), 1);
  r2();
  EXPECT_EQ(M()->Held("L"), 0);
  r2();
  EXPECT_EQ(M()->Held("L"), 0);
  auto none = M()->Hold("");
  none();
  EXPECT_EQ(M()->Held(""), 0);
}

TEST_F(HoldsTest, AHeldLibraryIsParkedAndClosedWhenTheLastHoldEnds) {
  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  LibraryPtr lib = M()->Current();
  auto release = M()->Hold(a->ID);
  auto b = M()->Create(kCtx, "", "B");
  ASSERT_TRUE(b);

  // Parked: open in a hidden view of its own, under no window.
  EXPECT_TRUE(M()->KeptAside(a->ID));
  EXPECT_EQ(M()->Library(a->ID), lib);
  ManagerPtr parked = M()->HolderOf(a->ID);
  ASSERT_NE(parked, nullptr);
  EXPECT_EQ(parked->View(), 2);
  EXPECT_FALSE(parked->IsFront());
  EXPECT_TRUE(Locked(a->Path));
  EXPECT_EQ(M()->CurrentInfo().ID, b->ID);

  release();
  EXPECT_EQ(M()->Library(a->ID), nullptr);
  EXPECT_EQ(M()->ViewOf(2), nullptr);
  EXPECT_FALSE(Locked(a->Path));
}

TEST_F(HoldsTest, AWindowTakesOverAParkedLibraryWithoutReopening) {
  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  LibraryPtr lib = M()->Current();
  auto release = M()->Hold(a->ID);
  ASSERT_TRUE(M()->Create(kCtx, "", "B"));
  ManagerPtr w2 = M()->NewView();
  auto taken = w2->Open(kCtx, a->Path);
  ASSERT_TRUE(taken) << taken.error().Message();
  EXPECT_EQ(w2->Current(), lib);
  EXPECT_FALSE(M()->KeptAside(a->ID));
  // The hold no longer parks anything: the library stays in its window.
  release();
  EXPECT_EQ(w2->Current(), lib);
  EXPECT_TRUE(Locked(a->Path));
}

TEST_F(HoldsTest, ALibraryHeldByARunningJobClosesWhenTheJobEnds) {
  jobs::MemStore store;
  jobs::Options jo;
  jo.Store = &store;
  jo.Publish = [this](const jobs::Updated& ev) { bus_.Publish(ev); };
  auto sched = jobs::New(jo);

  std::mutex mu;
  std::condition_variable cv;
  bool started = false, go = false, ended = false;
  sched->Register(
      std::string(kIngestKind),
      std::make_shared<jobs::ExecutorFunc>(
          [&](const core::Context&, const jobs::Job&, const jobs::ProgressFunc&,
              const jobs::ChunkFunc&) -> core::Result<std::string> {
            std::unique_lock lock(mu);
            started = true;
            cv.notify_all();
            cv.wait_for(lock, kBound, [&] { return go; });
            return std::string("{}");
          }));
  ASSERT_TRUE(sched->Start(kCtx));

  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  auto job = sched->Submit(kCtx, IngestSpec(a->ID, "/tmp/a.png", {}));
  ASSERT_TRUE(job) << job.error().Message();
  std::string job_id = *job;
  M()->HoldJob(a->ID, job_id, [&] {
    auto j = sched->Get(kCtx, job_id);
    return j && jobs::Terminal(j->State);
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, kBound, [&] { return started; }));
  }
  EXPECT_EQ(M()->Held(a->ID), 1);

  // Switched away from, the library stays open while the job runs.
  auto b = M()->Create(kCtx, "", "B");
  ASSERT_TRUE(b);
  EXPECT_TRUE(M()->KeptAside(a->ID));
  EXPECT_TRUE(Locked(a->Path));

  // Subscribed after the manager, so this runs once it has seen the end.
  auto off = core::On<jobs::Updated>(&bus_, [&](const jobs::Updated& ev) {
    if (ev.Job.ID != job_id || !jobs::Terminal(ev.Job.State)) return;
    std::lock_guard lock(mu);
    ended = true;
    cv.notify_all();
  });
  {
    std::unique_lock lock(mu);
    go = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, kBound, [&] { return ended; }));
  }
  EXPECT_EQ(M()->Held(a->ID), 0);
  EXPECT_EQ(M()->Library(a->ID), nullptr);
  EXPECT_FALSE(Locked(a->Path));
  EXPECT_EQ(M()->CurrentInfo().ID, b->ID);
  off();
  ASSERT_TRUE(sched->Close());
}

TEST_F(HoldsTest, OnlyTheEndOfAJobReleasesItsHold) {
  struct Case {
    std::string_view state;
    bool releases;
  };
  const Case kCases[] = {
      {jobs::kSucceeded, true},  {jobs::kFailed, true},
      {jobs::kCancelled, true},  {jobs::kInterrupted, false},
      {jobs::kRunning, false},   {jobs::kQueued, false},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.state));
    std::string lib = "LIB" + std::to_string(++n);
    std::string job = "JOB" + std::to_string(n);
    M()->HoldJob(lib, job, nullptr);
    EXPECT_EQ(M()->Held(lib), 1);
    PublishJob("OTHER", jobs::kSucceeded);
    EXPECT_EQ(M()->Held(lib), 1);
    PublishJob(job, c.state);
    EXPECT_EQ(M()->Held(lib), c.releases ? 0 : 1);
  }
}

TEST_F(HoldsTest, JobHoldsCountOncePerJobAndNotAfterTheEnd) {
  // Already over: released at once.
  M()->HoldJob("L", "J1", [] { return true; });
  EXPECT_EQ(M()->Held("L"), 0);
  // The same job twice: one hold.
  M()->HoldJob("L", "J2", [] { return false; });
  M()->HoldJob("L", "J2", nullptr);
  EXPECT_EQ(M()->Held("L"), 1);
  PublishJob("J2", jobs::kSucceeded);
  EXPECT_EQ(M()->Held("L"), 0);
  // Missing ids hold nothing.
  M()->HoldJob("", "J3", nullptr);
  M()->HoldJob("L", "", nullptr);
  EXPECT_EQ(M()->Held("L"), 0);
  EXPECT_EQ(M()->Held(""), 0);
}

TEST_F(HoldsTest, AJobEndingRightAfterItsHoldIsHeardFromTheFirstHold) {
  // Several first holds at once: none may return before the manager listens
  // to job updates, or an end published right after it would go unheard.
  constexpr int kThreads = 8;
  ManagerPtr m = M();  // made once: the fixture's M() is not for threads
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([this, m, i] {
      std::string job = "RACE" + std::to_string(i);
      m->HoldJob("L", job, [] { return false; });
      PublishJob(job, jobs::kSucceeded);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(m->Held("L"), 0);
}

TEST_F(HoldsTest, ALastHoldEndingWhileItsWindowClosesClosesTheLibrary) {
  // Whichever comes first, the library ends closed: never left parked
  // without a holder, nor closed under a window.
  for (int round = 0; round < 10; ++round) {
    ManagerPtr w = M()->NewView();
    auto a = w->Create(kCtx, "", "A" + std::to_string(round));
    ASSERT_TRUE(a) << a.error().Message();
    auto release = M()->Hold(a->ID);
    {
      std::latch start(2);
      std::jthread closer([&] {
        start.arrive_and_wait();
        EXPECT_TRUE(w->CloseView());
      });
      std::jthread releaser([&] {
        start.arrive_and_wait();
        release();
      });
    }
    EXPECT_EQ(M()->Held(a->ID), 0);
    EXPECT_EQ(M()->Library(a->ID), nullptr);
    EXPECT_FALSE(Locked(a->Path));
  }
}

TEST_F(HoldsTest, WithoutABusJobsHoldNothing) {
  ManagerOptions o = Options();
  o.Bus = nullptr;
  ManagerPtr m = NewManager(o);
  m->HoldJob("L", "J", nullptr);
  EXPECT_EQ(m->Held("L"), 0);
}

TEST_F(HoldsTest, TheKeptLibraryStaysOpenBesideTheWindows) {
  auto [k_id, k_dir] = Recent("K");
  ASSERT_TRUE(M()->Create(kCtx, "", "A"));
  events_.Clear();

  ASSERT_TRUE(M()->Keep(kCtx, k_id));
  EXPECT_EQ(M()->Kept(), k_id);
  EXPECT_TRUE(M()->KeptAside(k_id));
  EXPECT_TRUE(Locked(k_dir));
  LibraryPtr kept = M()->Library(k_id);
  ASSERT_NE(kept, nullptr);
  auto changes = events_.Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Current.ID, k_id);
  EXPECT_FALSE(changes[0].Front);
  int keeper = changes[0].View;
  EXPECT_GT(keeper, 1);
  // Keeping it again changes nothing.
  ASSERT_TRUE(M()->Keep(kCtx, k_id));
  EXPECT_EQ(M()->Library(k_id), kept);

  // A window takes it over without reopening it...
  events_.Clear();
  ASSERT_TRUE(M()->Open(kCtx, k_dir));
  EXPECT_EQ(M()->Current(), kept);
  EXPECT_FALSE(M()->KeptAside(k_id));
  changes = events_.Changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].View, keeper);
  EXPECT_EQ(changes[0].Current, Info{});
  EXPECT_EQ(changes[1].Current.ID, k_id);
  EXPECT_EQ(changes[1].View, 1);
  // ...and gives it back to the keeper when it shows another one.
  ASSERT_TRUE(M()->Create(kCtx, "", "B"));
  EXPECT_TRUE(M()->KeptAside(k_id));
  EXPECT_EQ(M()->Library(k_id), kept);
  EXPECT_EQ(M()->HolderOf(k_id)->View(), keeper);

  // Stopping without holders closes it.
  ASSERT_TRUE(M()->Keep(kCtx, ""));
  EXPECT_EQ(M()->Kept(), "");
  EXPECT_EQ(M()->Library(k_id), nullptr);
  EXPECT_FALSE(Locked(k_dir));
}

TEST_F(HoldsTest, StoppingToKeepAHeldLibraryParksIt) {
  auto [k_id, k_dir] = Recent("K");
  ASSERT_TRUE(M()->Keep(kCtx, k_id));
  auto release = M()->Hold(k_id);
  ASSERT_TRUE(M()->Keep(kCtx, ""));
  EXPECT_TRUE(M()->KeptAside(k_id));
  EXPECT_TRUE(Locked(k_dir));
  release();
  EXPECT_FALSE(M()->KeptAside(k_id));
  EXPECT_FALSE(Locked(k_dir));
}

TEST_F(HoldsTest, KeepingAParkedLibraryMovesItToTheKeeper) {
  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  LibraryPtr lib = M()->Current();
  auto release = M()->Hold(a->ID);
  ASSERT_TRUE(M()->Create(kCtx, "", "B"));
  int parked = M()->HolderOf(a->ID)->View();

  ASSERT_TRUE(M()->Keep(kCtx, a->ID));
  EXPECT_EQ(M()->Library(a->ID), lib);
  EXPECT_NE(M()->HolderOf(a->ID)->View(), parked);
  EXPECT_EQ(M()->ViewOf(parked), nullptr);
  // No longer parked: the end of the hold leaves it open.
  release();
  EXPECT_EQ(M()->Library(a->ID), lib);
  EXPECT_TRUE(Locked(a->Path));
}

TEST_F(HoldsTest, TheKeptLibraryGoesToTheKeeperBeforeBeingParked) {
  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  ASSERT_TRUE(M()->Keep(kCtx, a->ID));  // shown by a window: nothing to do
  EXPECT_FALSE(M()->KeptAside(a->ID));
  auto release = M()->Hold(a->ID);
  ASSERT_TRUE(M()->Create(kCtx, "", "B"));
  ManagerPtr holder = M()->HolderOf(a->ID);
  ASSERT_NE(holder, nullptr);
  release();
  // In the keeper, not parked: the end of the hold does not close it.
  EXPECT_EQ(M()->HolderOf(a->ID), holder);
  EXPECT_TRUE(Locked(a->Path));
}

TEST_F(HoldsTest, KeepRefusesWhatItCannotOpen) {
  struct Case {
    const char* name;
    std::string id;
    std::string folder;  // the recent entry's folder; "" for no entry
  };
  std::string other = MakeLibrary("Other");
  const Case kCases[] = {
      {"no recent entry", "01HNONENONENONENONENONENON", ""},
      {"another library in the folder", "01HWRONGWRONGWRONGWRONGWRO", other},
      {"no library in the folder", "01HGONEGONEGONEGONEGONEGON",
       root_dir_ + "/Gone.lumbralib"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!c.folder.empty()) SetRecent({{c.id, "X", c.folder, now_}});
    auto r = M()->Keep(kCtx, c.id);
    ASSERT_FALSE(r);
    EXPECT_TRUE(core::Is(r.error(), core::ErrNotFound)) << r.error().Message();
    EXPECT_TRUE(M()->Opened().empty());
    EXPECT_EQ(M()->Kept(), "");
    EXPECT_FALSE(Locked(other));
  }
}

TEST_F(HoldsTest, ForgetClosesALibraryOpenOnlyAside) {
  auto [k_id, k_dir] = Recent("K");
  ASSERT_TRUE(M()->Keep(kCtx, k_id));
  ASSERT_TRUE(M()->Forget(kCtx, k_id));
  EXPECT_EQ(M()->Kept(), "");
  EXPECT_FALSE(Locked(k_dir));
  for (const auto& r : S().Library.Recent) EXPECT_NE(r.ID, k_id);

  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  auto release = M()->Hold(a->ID);
  ASSERT_TRUE(M()->Create(kCtx, "", "B"));
  ASSERT_TRUE(M()->KeptAside(a->ID));
  ASSERT_TRUE(M()->Forget(kCtx, a->ID));
  EXPECT_FALSE(Locked(a->Path));
  EXPECT_EQ(M()->Library(a->ID), nullptr);
  for (const auto& r : S().Library.Recent) EXPECT_NE(r.ID, a->ID);
  release();
}

TEST_F(HoldsTest, QuitClosesParkedAndKeptLibrariesWhateverHoldsThem) {
  auto [k_id, k_dir] = Recent("K");
  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  auto hold_a = M()->Hold(a->ID);
  auto b = M()->Create(kCtx, "", "B");
  ASSERT_TRUE(b);
  ASSERT_TRUE(M()->Keep(kCtx, k_id));
  auto hold_k = M()->Hold(k_id);
  ASSERT_TRUE(M()->KeptAside(a->ID));
  ASSERT_TRUE(M()->KeptAside(k_id));

  ASSERT_TRUE(M()->Close());
  EXPECT_TRUE(M()->Opened().empty());
  EXPECT_EQ(M()->Kept(), "");
  for (const auto& dir : {a->Path, b->Path, k_dir}) {
    EXPECT_FALSE(Locked(dir)) << dir;
  }
  hold_a();
  hold_k();
}

}  // namespace
}  // namespace lumbra::library
