// A domain opened over a temporary data folder for the tests of its job
// wiring: its own scheduler running, the system's ffmpeg, a clock and waits
// the test moves, every job update recorded and an AI pipeline that records
// what it is told.
#ifndef LUMBRA_DOMAIN_OPENED_TESTING_TEST_H_
#define LUMBRA_DOMAIN_OPENED_TESTING_TEST_H_

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "appnap/jobs.h"
#include "core/json.h"
#include "domain/library.h"
#include "domain/timers_testing_test.h"
#include "ffmpeg/test_util.h"
#include "jobs/records.h"
#include "jobs/scheduler.h"
#include "jobs/testing_test.h"
#include "library/ingest/ingest.h"
#include "settings/store.h"
#include "testutil/testutil.h"

namespace lumbra::domain::testing {

inline const core::Context kBg = core::Context::Background();

// Records the calls the domain makes of the AI pipeline that matter here.
class RecordingPipeline : public Pipeline {
 public:
  void ThumbReady(std::string_view library_id, std::string_view item_id) override {
    std::lock_guard lock(mu_);
    ready_.push_back(std::string(library_id) + "/" + std::string(item_id));
  }
  void EngineReady() override {}
  void RetryGivenUp() override {}
  void Rescan() override {}
  void Tick() override {}
  void Look(std::string_view, std::string_view) override {}

  // "library/item" of every ThumbReady, in order.
  std::vector<std::string> Ready() const {
    std::lock_guard lock(mu_);
    return ready_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> ready_;
};

class OpenedDomain : public ::testing::Test {
 protected:
  OpenedDomain() {
    Options opts;
    opts.Root = tmp_.Join("libraries");
    opts.Now = NowOf(timers_);
    opts.After = AfterOf(timers_);
    auto opened = Open(tmp_.Join("data"), tmp_.Join("cache"), std::move(opts));
    EXPECT_TRUE(opened) << opened.error().Message();
    if (!opened) return;
    d_ = std::move(*opened);
    // Before any job runs: the feeders read the field as each job ends.
    d_->AI = ai_;
    events_off_ = core::On<jobs::Updated>(
        d_->Bus.get(), [this](const jobs::Updated& u) { jobs_.Take(u); });
    EXPECT_TRUE(d_->Settings->Update(kBg, [](settings::Settings& s) {
      s.Media.FFmpeg = ffmpeg::testing::kSystemFFmpeg;
    }));
  }
  ~OpenedDomain() override {
    // The process-activity hold of the jobs that ran ends after its linger,
    // on these timers: let it end, so that no hold outlives the test.
    timers_.Advance(appnap::kLinger);
    if (d_ != nullptr) d_->Close();
    if (events_off_) events_off_();
  }

  // Opens the default library and starts the scheduler unless told not to
  // (then the jobs stay queued).
  void Start(bool run_jobs = true) {
    ASSERT_NE(d_, nullptr);
    ASSERT_TRUE(d_->OpenLibraries());
    lib_ = d_->Libraries->Current();
    ASSERT_NE(lib_, nullptr);
    if (run_jobs) ASSERT_TRUE(d_->Sched->Start(kBg));
  }

  // Media made with the system's ffmpeg in the temporary folder.
  std::string Picture(const std::string& name) {
    return Made(name, {"-f", "lavfi", "-i", "color=red:size=64x48", "-frames:v",
                       "1", "-update", "1"});
  }
  std::string Clip(const std::string& name) {
    const std::string path = tmp_.Join(name);
    EXPECT_EQ(ffmpeg::testing::MakeClip(path, "2"), "");
    return path;
  }
  std::string Sound(const std::string& name) {
    return Made(name, {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"});
  }

  // Every job of the kind, in any state, oldest first.
  std::vector<jobs::Job> Jobs(std::string_view kind) {
    jobs::Filter f;
    f.Kind = std::string(kind);
    f.States = std::vector<jobs::State>{
        std::string(jobs::kWaiting),   std::string(jobs::kQueued),
        std::string(jobs::kRunning),   std::string(jobs::kSucceeded),
        std::string(jobs::kFailed),    std::string(jobs::kCancelled),
        std::string(jobs::kInterrupted)};
    auto list = d_->Sched->List(kBg, f);
    EXPECT_TRUE(list) << list.error().Message();
    return list.value_or(std::vector<jobs::Job>{});
  }
  // The "item" of a job's parameters.
  static std::string ItemOf(const jobs::Job& job) {
    auto p = core::ParseJSON(job.Params);
    return p && p->is_object() ? p->value("item", "") : "";
  }
  // Waits (bounded) until n jobs of the kind ended; true when they did.
  bool WaitEnded(std::string_view kind, size_t n) {
    return jobs_.WaitFor([&](const std::vector<jobs::Updated>& evs) {
      size_t ended = 0;
      for (const auto& ev : evs) {
        ended += ev.Job.Kind == kind && ev.Chunk.empty() &&
                 (ev.Job.State == jobs::kSucceeded ||
                  ev.Job.State == jobs::kFailed ||
                  ev.Job.State == jobs::kCancelled);
      }
      return ended >= n;
    });
  }

  testutil::TempDir tmp_;
  FakeClock timers_;
  std::shared_ptr<RecordingPipeline> ai_ = std::make_shared<RecordingPipeline>();
  std::unique_ptr<Library> d_;
  library::LibraryPtr lib_;
  jobs::jobtest::Recorder jobs_;
  core::Unsubscribe events_off_;

 private:
  std::string Made(const std::string& name, std::vector<std::string> args) {
    const std::string path = tmp_.Join(name);
    args.push_back("file:" + path);
    EXPECT_EQ(ffmpeg::testing::MakeMedia(args), "");
    return path;
  }
};

}  // namespace lumbra::domain::testing

#endif  // LUMBRA_DOMAIN_OPENED_TESTING_TEST_H_
