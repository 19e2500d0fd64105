// The scheduling of look-alike comparisons: the quiet time after item
// changes, one queued comparison per library, the chain of runs with work
// left, and nothing before the matching is turned on.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/bus.h"
#include "domain/library.h"
#include "domain/opened_testing_test.h"
#include "jobs/records.h"
#include "library/catalogue/fields.h"
#include "library/ingest/ingest.h"
#include "library/model/events.h"

namespace lumbra::domain {

using testing::kBg;

class LookMatchTest : public testing::OpenedDomain {
 protected:
  static constexpr std::string_view kKind = "library.lookmatch";

  // Opens the library (its jobs stay queued) with one picture whose
  // thumbnail is ready and which has no look print yet: a comparison is due.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Start(/*run_jobs=*/false));
    auto added = library::Ingest(*lib_, kBg, Picture("red.png"), {});
    ASSERT_TRUE(added) << added.error().Message();
    library::Thumb ready;
    ready.State = "ready";
    ASSERT_TRUE(library::SetThumb(*lib_, kBg, added->Item.ID, ready));
  }

  void IfPending() { d_->lookMatchIfPending(lib_->ID()); }

  void ItemsChanged() {
    library::ContentChanged ev;
    ev.Library = lib_->ID();
    ev.What = "items";
    d_->Bus->Publish(ev);
  }

  // Whether a timer is armed to fire exactly d from now.
  bool ArmedIn(jobs::Duration d) {
    const core::Time now = timers_.Now();
    for (const auto& at : timers_.Armed()) {
      if (at - now == d) return true;
    }
    return false;
  }

  // Waits (bounded) until n comparisons of the library were submitted.
  bool WaitSubmitted(size_t n) {
    return jobs_.WaitFor([&](const std::vector<jobs::Updated>& evs) {
      std::set<std::string> ids;
      for (const auto& ev : evs) {
        if (ev.Job.Kind == kKind && ev.Job.State == jobs::kQueued) {
          ids.insert(ev.Job.ID);
        }
      }
      return ids.size() >= n;
    });
  }

  std::vector<jobs::Job> Queued() {
    std::vector<jobs::Job> out;
    for (auto& j : Jobs(kKind)) {
      if (j.State == jobs::kQueued) out.push_back(j);
    }
    return out;
  }

  // A comparison of the library that succeeded with the given result.
  void Finished(const std::string& result) {
    jobs::Updated u;
    u.Job.ID = "done-1";
    u.Job.Kind = std::string(kKind);
    u.Job.State = std::string(jobs::kSucceeded);
    u.Job.Params = R"({"library":")" + lib_->ID() + R"("})";
    u.Job.Result = result;
    d_->Bus->Publish(u);
  }
};

TEST_F(LookMatchTest, NothingBeforeStart) {
  for (int i = 0; i < 3; ++i) ItemsChanged();
  Finished(R"({"Compared":1,"Checked":0,"Pairs":0,"More":true})");
  EXPECT_FALSE(ArmedIn(kLookMatchDelay));
  IfPending();
  EXPECT_TRUE(Jobs(kKind).empty());
}

TEST_F(LookMatchTest, TenChangesGiveOneJobAfterTheLast) {
  // Turning the matching on checks the current library at once.
  d_->StartLookMatch();
  ASSERT_TRUE(WaitSubmitted(1));
  auto first = Queued();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(d_->Sched->Cancel(kBg, first[0].ID));

  for (int i = 0; i < 10; ++i) {
    if (i > 0) timers_.Advance(std::chrono::milliseconds(200));
    ItemsChanged();
  }
  // Each change pushed the check back: only the last one's timer is left.
  ASSERT_TRUE(ArmedIn(kLookMatchDelay));
  timers_.Advance(kLookMatchDelay - std::chrono::milliseconds(1));
  ASSERT_TRUE(ArmedIn(std::chrono::milliseconds(1)));
  timers_.Advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(WaitSubmitted(2));

  auto queued = Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].Lane, "io");
  EXPECT_EQ(queued[0].Priority, -10);
  EXPECT_EQ(queued[0].Owner, "library:" + lib_->ID());
  EXPECT_EQ(Jobs(kKind).size(), 2u);  // the cancelled one and this one
}

TEST_F(LookMatchTest, NoSecondWhileOneIsQueued) {
  d_->StartLookMatch();
  ASSERT_TRUE(WaitSubmitted(1));
  IfPending();
  IfPending();
  EXPECT_EQ(Queued().size(), 1u);
  EXPECT_EQ(Jobs(kKind).size(), 1u);
}

TEST_F(LookMatchTest, RunWithWorkLeftBringsAnother) {
  d_->StartLookMatch();
  struct Case {
    const char* result;
    bool again;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"Compared":5,"Checked":9,"Pairs":1,"More":false})", false},
           {"not json", false},
           {R"({"Compared":5,"Checked":9,"Pairs":1,"More":true})", true},
       }) {
    Finished(c.result);
    EXPECT_EQ(ArmedIn(kLookMatchDelay), c.again) << c.result;
  }
}

}  // namespace lumbra::domain
