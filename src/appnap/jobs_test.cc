#include "appnap/jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "appnap/appnap.h"

namespace lumbra::appnap {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// Timers that run only when the test moves the time on.
class ManualTimers {
 public:
  AfterFunc After() {
    return [this](nanoseconds d, std::function<void()> fn) {
      uint64_t id = ++seq_;
      armed_[id] = {now_ + d, std::move(fn)};
      return std::function<void()>([this, id] { armed_.erase(id); });
    };
  }
  void Advance(nanoseconds d) {
    nanoseconds until = now_ + d;
    for (;;) {
      auto first = armed_.end();
      for (auto it = armed_.begin(); it != armed_.end(); ++it) {
        if (it->second.at <= until &&
            (first == armed_.end() || it->second.at < first->second.at)) {
          first = it;
        }
      }
      if (first == armed_.end()) break;
      now_ = first->second.at;
      auto fn = std::move(first->second.fn);
      armed_.erase(first);
      fn();
    }
    now_ = until;
  }
  size_t Armed() const { return armed_.size(); }

 private:
  struct Entry {
    nanoseconds at;
    std::function<void()> fn;
  };
  nanoseconds now_{0};
  uint64_t seq_ = 0;
  std::map<uint64_t, Entry> armed_;
};

jobs::Updated Event(std::string id, std::string kind, std::string_view state,
                    std::string chunk = "") {
  jobs::Updated ev;
  ev.Job.ID = std::move(id);
  ev.Job.Kind = std::move(kind);
  ev.Job.State = std::string(state);
  ev.Chunk = std::move(chunk);
  return ev;
}

TEST(JobsTest, OneJobHoldsUntilTheLingerAfterItEnds) {
  ManualTimers timers;
  auto tracker = NewJobs(Hold, kLinger, timers.After());
  ASSERT_EQ(Holders(), 0);

  tracker->Update(Event("j1", "library.ingest", jobs::kQueued));
  EXPECT_EQ(Holders(), 0) << "a queued job does not hold";
  tracker->Update(Event("j1", "library.ingest", jobs::kRunning));
  EXPECT_EQ(Holders(), 1);
  EXPECT_EQ(Reason(), "Lumbra is working: library.ingest");

  timers.Advance(seconds(1));
  tracker->Update(Event("j1", "library.ingest", jobs::kSucceeded));
  EXPECT_EQ(Holders(), 1) << "the hold lingers after the job";
  timers.Advance(seconds(5) - nanoseconds(1));
  EXPECT_EQ(Holders(), 1);
  timers.Advance(nanoseconds(1));
  EXPECT_EQ(Holders(), 0) << "released 5 s after the job ended";
  EXPECT_EQ(Reason(), "");
  EXPECT_FALSE(tracker->Holding());
}

// A hold function that records every hold and release.
struct Recorder {
  std::vector<std::string> reasons;
  int live = 0;
  HoldFunc Func() {
    return [this](std::string_view reason) {
      reasons.emplace_back(reason);
      ++live;
      return Release([this] { --live; });
    };
  }
};

TEST(JobsTest, AJobDuringTheLingerKeepsTheFirstHold) {
  ManualTimers timers;
  Recorder rec;
  auto tracker = NewJobs(rec.Func(), kLinger, timers.After());

  tracker->Update(Event("j1", "library.ingest", jobs::kRunning));
  tracker->Update(Event("j1", "library.ingest", jobs::kSucceeded));
  timers.Advance(seconds(3));
  tracker->Update(Event("j2", "library.thumb", jobs::kRunning));
  EXPECT_EQ(timers.Armed(), 0u) << "the linger timer is stopped";
  timers.Advance(seconds(10));
  EXPECT_EQ(rec.live, 1) << "no release while the second job runs";

  tracker->Update(Event("j2", "library.thumb", jobs::kFailed));
  timers.Advance(kLinger);
  EXPECT_EQ(rec.live, 0);
  EXPECT_EQ(rec.reasons, std::vector<std::string>{"Lumbra is working: library.ingest"})
      << "one hold, named after the job that began it";
}

TEST(JobsTest, EventsThatDoNotStartOrEndARunningJob) {
  struct Case {
    const char* name;
    std::vector<jobs::Updated> events;
    int live;  // holds kept after the events
  };
  const Case kCases[] = {
      {"a chunk of a running unknown job",
       {Event("j9", "ai.read", jobs::kRunning, R"({"part":1})")}, 0},
      {"a chunk does not end a running job",
       {Event("j1", "ai.read", jobs::kRunning), Event("j1", "ai.read", jobs::kSucceeded, "{}")},
       1},
      {"an unknown job ending",
       {Event("j7", "ai.read", jobs::kCancelled)}, 0},
      {"one of two running jobs ends",
       {Event("j1", "a.b", jobs::kRunning), Event("j2", "a.b", jobs::kRunning),
        Event("j1", "a.b", jobs::kSucceeded)},
       1},
      {"a repeated running event", 
       {Event("j1", "a.b", jobs::kRunning), Event("j1", "a.b", jobs::kRunning)}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ManualTimers timers;
    Recorder rec;
    auto tracker = NewJobs(rec.Func(), kLinger, timers.After());
    for (const auto& ev : c.events) tracker->Update(ev);
    timers.Advance(seconds(60));
    EXPECT_EQ(rec.live, c.live);
    EXPECT_LE(rec.reasons.size(), 1u);
  }
}

TEST(JobsTest, ALingerThatFiresLateDoesNotCutAFreshOneShort) {
  // The first linger's function already left the timer when a job starts
  // and ends again: it must not end the hold that the second linger keeps.
  Recorder rec;
  std::vector<std::function<void()>> fired;
  AfterFunc after = [&](nanoseconds, std::function<void()> fn) {
    fired.push_back(std::move(fn));
    return std::function<void()>([] {});  // too late to stop
  };
  auto tracker = NewJobs(rec.Func(), kLinger, after);
  tracker->Update(Event("j1", "a.b", jobs::kRunning));
  tracker->Update(Event("j1", "a.b", jobs::kSucceeded));
  tracker->Update(Event("j2", "a.b", jobs::kRunning));
  tracker->Update(Event("j2", "a.b", jobs::kSucceeded));
  ASSERT_EQ(fired.size(), 2u);
  fired[0]();
  EXPECT_EQ(rec.live, 1) << "the stale linger changes nothing";
  fired[1]();
  EXPECT_EQ(rec.live, 0);
}

TEST(HoldTest, CountsHoldersAndReleasesOnce) {
  ASSERT_EQ(Holders(), 0);
  Release first = Hold("first");
  Release second = Hold("second");
  EXPECT_EQ(Holders(), 2);
  EXPECT_EQ(Reason(), "first") << "later holders share the first activity";

  first();
  first();
  EXPECT_EQ(Holders(), 1) << "a second call of a release does nothing";
  EXPECT_EQ(Reason(), "first");
  second();
  EXPECT_EQ(Holders(), 0);
  EXPECT_EQ(Reason(), "");

  Release again = Hold("again");
  EXPECT_EQ(Reason(), "again");
  again();
}

}  // namespace
}  // namespace lumbra::appnap
