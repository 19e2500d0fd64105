#include "diskguard/watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "diskguard/test_util.h"

namespace lumbra::diskguard {
namespace {

using namespace std::chrono_literals;
using guardtest::FakeClock;
using guardtest::kGB;
using guardtest::NewGuard;
using guardtest::Volumes;

// A watch over fake volumes that records what it tells.
class WatchTest : public ::testing::Test {
 protected:
  std::unique_ptr<Watch> Make(std::vector<std::string> paths) {
    WatchOptions opts;
    opts.Guard = guard_;
    opts.Paths = [this, paths] {
      std::lock_guard lock(mu_);
      ++checks_;
      cv_.notify_all();
      return paths;
    };
    opts.Sched.Hold = [this](const Levels& levels) {
      holds_.push_back(levels);
    };
    opts.Changed = [this](const Status& s) {
      std::lock_guard lock(mu_);
      changed_.push_back(s);
      cv_.notify_all();
    };
    opts.Every = 1h;
    opts.Logf = [this](std::string_view line) { logs_.emplace_back(line); };
    return std::make_unique<Watch>(std::move(opts));
  }

  // The next check sees the volumes as they are now.
  void Later() { clock_.Advance(10s); }

  bool WaitForChanged(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return changed_.size() >= n; });
  }

  Volumes volumes_;
  FakeClock clock_;
  std::shared_ptr<Guard> guard_ = NewGuard(volumes_, clock_);
  std::vector<Levels> holds_;
  std::vector<Status> changed_;
  std::vector<std::string> logs_;
  std::mutex mu_;
  std::condition_variable cv_;
  int checks_ = 0;
};

TEST_F(WatchTest, TurnsLowBelowTheFloorAndBackOnlyWithAMargin) {
  auto watch = Make({"/data"});
  struct Step {
    int64_t free;
    bool low;
    size_t holds;    // Hold calls so far
    size_t changed;  // Changed calls so far
  };
  // A 50 GB volume: floor 2,000,000,000.
  const Step kSteps[] = {
      {3000000000, false, 0, 0}, {1999999999, true, 1, 1},
      {2400000000, true, 1, 2},  // still low; the shown size moved
      {2499999999, true, 1, 3},  {2500000000, false, 2, 4},
      {2400000000, false, 2, 4},  // above the floor: stays not low
  };
  for (const auto& s : kSteps) {
    volumes_.Set("/data", s.free, 50 * kGB);
    Later();
    Status got = watch->Check();
    EXPECT_EQ(got.Low, s.low) << s.free;
    EXPECT_EQ(watch->Status().Low, s.low) << s.free;
    EXPECT_EQ(holds_.size(), s.holds) << s.free;
    EXPECT_EQ(changed_.size(), s.changed) << s.free;
    if (got.Low) {
      EXPECT_EQ(got.Space.Path, "/data");
      EXPECT_EQ(got.Space.Free, s.free);
    } else {
      EXPECT_EQ(got.Space.Path, "");
      EXPECT_FALSE(got.Space.Known());
    }
  }
  ASSERT_EQ(holds_.size(), 2u);
  EXPECT_EQ(holds_[0], Held());
  EXPECT_TRUE(holds_[1].empty());
  EXPECT_EQ(changed_.back().Low, false);
  EXPECT_EQ(logs_, (std::vector<std::string>{
                       "disk: /data has 2.0 GB free (keeps 2.0 GB): "
                       "background work paused",
                       "disk: room again: background work goes on"}));
}

TEST_F(WatchTest, WhileLowChangedFollowsTheShownSizeAndTheFolder) {
  auto watch = Make({"/data", "/cache"});
  volumes_.Set("/cache", 30 * kGB, 50 * kGB);
  struct Step {
    std::string path;
    int64_t free;
    std::string want_path;  // of the status
    bool called;            // Changed called by this check
  };
  const Step kSteps[] = {
      {"/data", 1900000000, "/data", true},
      {"/data", 1870000000, "/data", false},   // still "1.9 GB"
      {"/data", 1849999999, "/data", true},    // "1.8 GB"
      {"/data", 1849999999, "/data", false},   // nothing moved
      {"/cache", 1000000000, "/cache", true},  // another folder is lowest
  };
  for (const auto& s : kSteps) {
    volumes_.Set(s.path, s.free, 50 * kGB);
    Later();
    const size_t before = changed_.size();
    Status got = watch->Check();
    EXPECT_EQ(got.Space.Path, s.want_path) << s.free;
    EXPECT_EQ(changed_.size() - before, s.called ? 1u : 0u) << s.path << s.free;
  }
  EXPECT_EQ(holds_.size(), 1u);  // one hold for the whole low stretch
}

TEST_F(WatchTest, WithoutFoldersOrFiguresItNeverTurnsLow) {
  auto none = Make({});
  EXPECT_FALSE(none->Check().Low);
  auto unknown = Make({"/gone", ""});
  EXPECT_FALSE(unknown->Check().Low);
  EXPECT_TRUE(changed_.empty());
  EXPECT_TRUE(holds_.empty());
}

TEST_F(WatchTest, FreedWhileLowForgetsAndPokesAtMostEveryTwoSeconds) {
  auto watch = Make({"/data"});
  volumes_.Set("/data", 1 * kGB, 50 * kGB);

  // Not low yet: nothing happens.
  watch->Freed();
  EXPECT_FALSE(TakePokeForTest(*watch));

  ASSERT_TRUE(watch->Check().Low);
  const int queries = volumes_.Queries();
  struct Step {
    std::chrono::milliseconds after;  // clock moved before Freed
    bool forgets;
  };
  const Step kSteps[] = {
      {0ms, true},      // the first always passes
      {1999ms, false},  // within 2 s of it
      {1ms, true},      // 2 s after the first
      {500ms, false},
  };
  int want_queries = queries;
  for (const auto& s : kSteps) {
    clock_.Advance(s.after);
    watch->Freed();
    EXPECT_EQ(TakePokeForTest(*watch), s.forgets) << s.after.count();
    guard_->Space("/data");  // asks the volume only when the cache was emptied
    if (s.forgets) ++want_queries;
    EXPECT_EQ(volumes_.Queries(), want_queries) << s.after.count();
  }
}

TEST_F(WatchTest, RunningJobsWaitingOnTheHoldPoke) {
  auto watch = Make({"/data"});
  struct Case {
    std::string state;
    std::string lane;
    int64_t priority;
    std::string chunk;
    bool pokes;
  };
  const Case kCases[] = {
      {"running", "thumb", -10, "", true},
      {"running", "thumb", 0, "", false},
      {"running", "tool", -10, "", false},
      {"running", "gpu", 5, "", true},
      {"running", "gpu", 10, "", false},
      {"running", "io", -1, "", true},
      {"queued", "thumb", -10, "", false},
      {"running", "thumb", -10, "{\"part\":1}", false},
  };
  for (const auto& c : kCases) {
    jobs::Updated ev;
    ev.Job.State = c.state;
    ev.Job.Lane = c.lane;
    ev.Job.Priority = c.priority;
    ev.Chunk = c.chunk;
    watch->JobUpdated(ev);
    EXPECT_EQ(TakePokeForTest(*watch), c.pokes)
        << c.state << " " << c.lane << " " << c.priority;
  }
}

TEST_F(WatchTest, RunChecksAtOnceAndOnEveryPokeUntilCancelled) {
  volumes_.Set("/data", 1 * kGB, 50 * kGB);
  auto watch = Make({"/data"});
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  std::jthread runner([&, ctx = ctx] { watch->Run(ctx); });
  ASSERT_TRUE(WaitForChanged(1));  // the check at once
  EXPECT_TRUE(watch->Status().Low);

  volumes_.Set("/data", 9 * kGB, 50 * kGB);
  Later();
  watch->Poke();
  ASSERT_TRUE(WaitForChanged(2));
  cancel();
  runner.join();  // Run returned
  EXPECT_FALSE(watch->Status().Low);
  EXPECT_EQ(changed_.size(), 2u);
}

TEST_F(WatchTest, RunEndsAtTheContextsDeadline) {
  auto watch = Make({"/data"});
  auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), 50ms);
  watch->Run(ctx);  // Every is an hour: only the deadline ends it
  EXPECT_EQ(checks_, 1);
  cancel();
}

TEST(HeldTest, BackgroundLanesAreHeldAndToolIsNot) {
  const Levels want = {
      {"io", 0}, {"thumb", 0}, {"media", 0}, {"net", 0}, {"gpu", 10}};
  Levels held = Held();
  EXPECT_EQ(held, want);
  held["tool"] = 5;  // a copy: the table itself stays
  EXPECT_EQ(Held(), want);
}

}  // namespace
}  // namespace lumbra::diskguard
