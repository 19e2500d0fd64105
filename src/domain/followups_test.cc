#include "domain/followups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "jobs/memstore.h"
#include "jobs/sched.h"
#include "library/catalogue/item_rows.h"
#include "library/ingest/ingest.h"
#include "library/manager/manager_testing_test.h"

namespace lumbra::domain {
namespace {

// The scheduler of the tests: jobs are stored, never run (it is not
// started); Submit refuses while `refuse` is set.
class Refusing final : public jobs::Scheduler {
 public:
  Refusing() {
    jobs::Options o;
    o.Store = &store_;
    sched_ = jobs::New(std::move(o));
  }
  ~Refusing() override { (void)sched_->Close(); }

  std::atomic<bool> refuse = false;
  std::atomic<int> submits = 0;  // calls of Submit

  core::Result<void> Cancel(const core::Context& c, std::string_view id) override {
    return sched_->Cancel(c, id);
  }
  core::Result<void> Close() override { return sched_->Close(); }
  core::Result<jobs::Job> Get(const core::Context& c, std::string_view id) override {
    return sched_->Get(c, id);
  }
  bool Idle() override { return sched_->Idle(); }
  core::Result<std::vector<jobs::Job>> List(const core::Context& c,
                                            const jobs::Filter& f) override {
    return sched_->List(c, f);
  }
  void Register(std::string_view kind, std::shared_ptr<jobs::Executor> e) override {
    sched_->Register(kind, std::move(e));
  }
  core::Result<void> Retry(const core::Context& c, std::string_view id) override {
    return sched_->Retry(c, id);
  }
  core::Result<void> Start(const core::Context& c) override { return sched_->Start(c); }
  core::Result<std::string> Submit(const core::Context& c, const jobs::Spec& s) override {
    ++submits;
    if (refuse) return core::Fail("the scheduler is closed");
    return sched_->Submit(c, s);
  }
  core::Result<std::map<std::string, std::string>> SubmitGraph(
      const core::Context& c, const std::vector<jobs::Node>& n) override {
    return sched_->SubmitGraph(c, n);
  }

 private:
  jobs::MemStore store_;
  std::unique_ptr<jobs::Sched> sched_;
};

// A manager showing its default library, follow-ups over it and a
// scheduler that keeps every job queued.
class FollowJobsTest : public library::libtest::ManagerTest {
 protected:
  FollowJobsTest() {
    follow_ = std::make_unique<FollowJobs>(FollowDeps{
        .Libraries = M(),
        .Sched = &sched_,
        .Later =
            [this](std::function<void()> fn) {
              std::lock_guard lock(later_mu_);
              later_.push_back(std::move(fn));
            },
        .Log = [this](std::string_view line) {
          std::lock_guard lock(log_mu_);
          log_.emplace_back(line);
        }});
  }
  // Runs the background work handed out so far, and what it hands out.
  void RunLater() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(later_mu_);
        if (later_.empty()) return;
        fn = std::move(later_.front());
        later_.erase(later_.begin());
      }
      fn();
    }
  }

  void Open() {
    ASSERT_TRUE(M()->Start(library::libtest::kCtx));
    lib_ = M()->Current();
    ASSERT_NE(lib_, nullptr);
  }
  // Ingests a small file named name; its item id.
  std::string Add(const std::string& name) {
    const std::string path = tmp_.Join(name);
    testutil::WriteFile(path, "not really " + name);
    auto r = library::Ingest(*lib_, library::libtest::kCtx, path, {});
    EXPECT_TRUE(r) << r.error().Message();
    return r ? r->Item.ID : "";
  }
  // The jobs of the kind, oldest first.
  std::vector<jobs::Job> Jobs(std::string_view kind) {
    jobs::Filter f;
    f.Kind = std::string(kind);
    auto list = sched_.List(library::libtest::kCtx, f);
    EXPECT_TRUE(list);
    return list.value_or(std::vector<jobs::Job>{});
  }
  // The items of the jobs of the kind, oldest first.
  std::vector<std::string> Items(std::string_view kind) {
    std::vector<std::string> out;
    for (const auto& j : Jobs(kind)) {
      auto p = core::ParseJSON(j.Params);
      out.push_back(p ? p->value("item", "") : "?");
    }
    return out;
  }
  jobs::Updated Ended(std::string_view kind, std::string_view item,
                      std::string_view state) {
    jobs::Updated u;
    u.Job.Kind = std::string(kind);
    u.Job.State = std::string(state);
    u.Job.Params = core::Sprintf(R"({"library":%q,"item":%q})", lib_->ID(), item);
    return u;
  }
  std::vector<std::string> Log() {
    std::lock_guard lock(log_mu_);
    return log_;
  }

  Refusing sched_;
  std::mutex later_mu_;
  std::vector<std::function<void()>> later_;
  std::unique_ptr<FollowJobs> follow_;
  library::LibraryPtr lib_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

TEST_F(FollowJobsTest, OneThumbnailJobPerItemUntilItEndsOrIsRefused) {
  Open();
  const std::string a = Add("a.jpg");
  struct Case {
    const char* end;  // how the outstanding job ended
  };
  const Case kCases[] = {{"succeeded"}, {"failed"}, {"cancelled"}};
  size_t want = 0;
  for (const auto& c : kCases) {
    follow_->queueThumb(lib_->ID(), a);
    follow_->queueThumb(lib_->ID(), a);
    EXPECT_EQ(Jobs("library.thumb").size(), ++want) << c.end;
    // A running job still holds the item; the end lets it go.
    follow_->forgetFinished(Ended("library.thumb", a, "running"));
    follow_->queueThumb(lib_->ID(), a);
    EXPECT_EQ(Jobs("library.thumb").size(), want) << c.end;
    follow_->forgetFinished(Ended("library.thumb", a, c.end));
  }
  // A refused submission gives the mark back: the next call submits.
  sched_.refuse = true;
  follow_->queueThumb(lib_->ID(), a);
  EXPECT_FALSE(follow_->Thumbs().Has(ItemKey(lib_->ID(), a)));
  sched_.refuse = false;
  follow_->queueThumb(lib_->ID(), a);
  EXPECT_EQ(Jobs("library.thumb").size(), want + 1);
  const auto jobs = Jobs("library.thumb");
  EXPECT_EQ(jobs.back().Title, "Thumbnail");
  EXPECT_EQ(jobs.back().Lane, "thumb");
  EXPECT_EQ(Log(), std::vector<std::string>{
                       "library: thumbnail of " + a + ": the scheduler is closed"});
}

TEST_F(FollowJobsTest, ProbesGoOnTheLaneOfTheKindAndVideosGetAStripAfter) {
  Open();
  struct Case {
    const char* file;
    const char* lane;
    bool strip;
  };
  const Case kCases[] = {
      {"photo.jpg", "io", false},
      {"clip.mp4", "media", true},
      {"sound.wav", "media", false},
  };
  for (const auto& c : kCases) {
    const std::string id = Add(c.file);
    follow_->queueMedia(lib_->ID(), id);
    follow_->queueMedia(lib_->ID(), id);  // outstanding: nothing more
    auto probes = Jobs("library.probe");
    ASSERT_FALSE(probes.empty());
    const jobs::Job& probe = probes.back();
    EXPECT_EQ(Items("library.probe").back(), id) << c.file;
    EXPECT_EQ(probe.Lane, c.lane) << c.file;
    EXPECT_EQ(probe.Title, "Read media info");
    auto strips = Jobs("preview.strip");
    const bool has_strip = !strips.empty() && Items("preview.strip").back() == id;
    EXPECT_EQ(has_strip, c.strip) << c.file;
    if (has_strip) {
      EXPECT_EQ(strips.back().After, std::vector<std::string>{probe.ID});
      EXPECT_EQ(strips.back().Title, "Hover strip");
    }
  }
  EXPECT_EQ(Jobs("library.probe").size(), 3u);
  EXPECT_EQ(Jobs("preview.strip").size(), 1u);
}

TEST_F(FollowJobsTest, NothingSubmittedGivesTheProbeMarkBack) {
  Open();
  const std::string a = Add("a.wav");
  const std::string key = ItemKey(lib_->ID(), a);
  follow_->queueMedia("no-such-library", a);
  EXPECT_FALSE(follow_->Probes().Has(ItemKey("no-such-library", a)));
  follow_->queueMedia(lib_->ID(), "no-such-item");
  EXPECT_FALSE(follow_->Probes().Has(ItemKey(lib_->ID(), "no-such-item")));
  sched_.refuse = true;
  follow_->queueMedia(lib_->ID(), a);
  EXPECT_FALSE(follow_->Probes().Has(key));
  sched_.refuse = false;
  follow_->queueMedia(lib_->ID(), a);
  EXPECT_TRUE(follow_->Probes().Has(key));
  EXPECT_EQ(Items("library.probe"), std::vector<std::string>{a});
  // The end of the probe lets the item be probed again.
  follow_->forgetFinished(Ended("library.probe", a, "failed"));
  follow_->queueMedia(lib_->ID(), a);
  EXPECT_EQ(Items("library.probe"), (std::vector<std::string>{a, a}));
  EXPECT_EQ(Log(), std::vector<std::string>{
                       "library: probe of " + a + ": the scheduler is closed"});
}

TEST_F(FollowJobsTest, AWindowShowingALibraryQueuesWhatIsPendingNewestFirst) {
  auto off = follow_->Subscribe(&bus_);
  Open();  // the main window shows the new default library: nothing pending
  RunLater();
  EXPECT_TRUE(Jobs("library.thumb").empty());
  const std::string a = Add("a.jpg"), b = Add("b.mp4"), c = Add("c.wav");

  library::Changed front;  // the front-library announcement
  front.Current = M()->CurrentInfo();
  front.View = 0;
  bus_.Publish(front);
  RunLater();
  EXPECT_TRUE(Jobs("library.thumb").empty());
  EXPECT_TRUE(Jobs("library.probe").empty());

  library::Changed shown = front;
  shown.View = 1;
  bus_.Publish(shown);
  RunLater();
  EXPECT_EQ(Items("library.thumb"), (std::vector<std::string>{c, b, a}));
  EXPECT_EQ(Items("library.probe"), (std::vector<std::string>{c, b, a}));
  off();
}

TEST_F(FollowJobsTest, ACatchUpStopsQuietlyOnceTheSchedulerHasClosed) {
  Open();
  const std::vector<std::string> ids = {Add("a.jpg"), Add("b.mp4"), Add("c.wav")};
  ASSERT_TRUE(sched_.Close());
  follow_->queuePendingThumbs(lib_->ID());
  follow_->queuePendingProbes(lib_->ID());
  // One refusal tells that the scheduler closed: no item after it is read.
  EXPECT_EQ(sched_.submits, 1);
  EXPECT_TRUE(Log().empty());
  for (const auto& id : ids) {
    EXPECT_FALSE(follow_->Thumbs().Has(ItemKey(lib_->ID(), id)));
    EXPECT_FALSE(follow_->Probes().Has(ItemKey(lib_->ID(), id)));
  }
}

TEST_F(FollowJobsTest, PendingWorkOfALibraryThatIsNotOpenIsNothing) {
  Open();
  Add("a.jpg");
  follow_->queuePendingThumbs("elsewhere");
  follow_->queuePendingProbes("elsewhere");
  EXPECT_TRUE(Jobs("library.thumb").empty());
  EXPECT_TRUE(Jobs("library.probe").empty());
}

TEST_F(FollowJobsTest, RemakingAPendingItemQueuesBothJobsAgain) {
  Open();
  const std::string a = Add("a.mp4");
  follow_->queueThumb(lib_->ID(), a);
  follow_->queueMedia(lib_->ID(), a);
  auto item = library::ItemByID(*lib_, library::libtest::kCtx, a);
  ASSERT_TRUE(item);
  ASSERT_EQ(item->ThumbState, "pending");

  follow_->remakeItem(lib_->ID(), a);
  RunLater();
  EXPECT_EQ(Items("library.thumb"), (std::vector<std::string>{a, a}));
  EXPECT_EQ(Items("library.probe"), (std::vector<std::string>{a, a}));
  EXPECT_EQ(Items("preview.strip"), (std::vector<std::string>{a, a}));

  // An item whose thumbnail is made is left alone, as is one not found.
  item->ThumbState = "ready";
  follow_->remake(lib_->ID(), *item);
  follow_->remakeItem(lib_->ID(), "no-such-item");
  follow_->remakeItem("elsewhere", a);
  RunLater();
  EXPECT_EQ(Items("library.thumb").size(), 2u);
  EXPECT_EQ(Items("library.probe").size(), 2u);
}

TEST_F(FollowJobsTest, RedoThumbsSubmitsAgainForItemsStillQueued) {
  Open();
  const std::string a = Add("a.jpg"), b = Add("b.jpg");
  follow_->queueThumb(lib_->ID(), a);
  follow_->queueThumb(lib_->ID(), b);
  ASSERT_TRUE(follow_->RedoThumbs({a, b}));
  EXPECT_EQ(Items("library.thumb"), (std::vector<std::string>{a, b, a, b}));
  EXPECT_EQ(Log(), std::vector<std::string>{"library: 2 thumbnails to make again"});
}

}  // namespace
}  // namespace lumbra::domain
