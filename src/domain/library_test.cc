#include "domain/library.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "domain/gpu.h"
#include "domain/testing_test.h"
#include "jobs/memstore.h"
#include "jobs/records.h"
#include "jobs/sched.h"
#include "settings/store.h"
#include "testutil/testutil.h"

namespace lumbra::domain {
namespace {

const core::Context kCtx = core::Context::Background();

TEST(OpenTest, MakesTheMissingDataFolderAndRegistersEveryKindInOrder) {
  testutil::TempDir tmp;
  const std::string data = tmp.Join("a/data");
  jobs::MemStore mem;
  jobs::Options o;
  o.Store = &mem;
  auto inner = jobs::New(std::move(o));
  testing::RecordingScheduler sched(inner.get());

  Options opts;
  opts.Sched = &sched;
  opts.Root = tmp.Join("libraries");
  auto lib = Open(data, tmp.Join("cache"), opts);
  ASSERT_TRUE(lib.has_value()) << lib.error().Message();
  EXPECT_TRUE(std::filesystem::is_regular_file(data + "/kov.db"));
  EXPECT_EQ(sched.Kinds(),
            (std::vector<std::string>{
                "model.download", "linktools.install", "formats.fetch",
                "library.ingest", "library.probe", "preview.proxy",
                "preview.strip", "library.thumb", "library.dupscan",
                "library.lookmatch", "library.fullbackup", "import.eagle",
                "ai.read", "ai.embed", "ai.describe", "transcript.make",
                "transcript.align", "transcript.chapters", "plugins.run"}));
  EXPECT_EQ((*lib)->Sched, &sched);
  (*lib)->Close();
  ASSERT_TRUE(inner->Close().has_value());
}

TEST(OpenStoreTest, ReportsTheDataFolderWhenTheDatabaseCannotOpen) {
  testutil::TempDir tmp;
  std::filesystem::create_directories(tmp.Join("kov.db"));
  auto lib = OpenStore(tmp.Path());
  ASSERT_FALSE(lib.has_value());
  const std::string want = "opening the database in " + tmp.Path() + ": ";
  EXPECT_EQ(lib.error().Message().substr(0, want.size()), want) << lib.error().Message();
  EXPECT_GT(lib.error().Message().size(), want.size());
}

jobs::Updated GpuUpdate(std::string id, std::string_view state, std::string chunk = "") {
  jobs::Updated u;
  u.Job.ID = std::move(id);
  u.Job.Lane = std::string(jobs::kLaneGPU);
  u.Job.State = std::string(state);
  u.Chunk = std::move(chunk);
  return u;
}

TEST(GpuJobsTest, AGpuJobIsBusyUntilItEndsAndThenDispatchesOnce) {
  struct Step {
    jobs::Updated update;
    bool busy;
    bool dispatch;
  };
  jobs::Updated other_lane = GpuUpdate("b", jobs::kQueued);
  other_lane.Job.Lane = std::string(jobs::kLaneMedia);
  const Step kSteps[] = {
      {GpuUpdate("a", jobs::kQueued), true, false},
      {GpuUpdate("a", jobs::kRunning), true, false},
      {GpuUpdate("a", jobs::kSucceeded, R"({"x":1})"), true, false},  // a chunk
      {other_lane, true, false},
      {GpuUpdate("a", jobs::kSucceeded), false, true},
      {GpuUpdate("a", jobs::kSucceeded), false, false},  // already gone
      {GpuUpdate("c", jobs::kWaiting), true, false},
      {GpuUpdate("d", jobs::kQueued), true, false},
      {GpuUpdate("c", jobs::kCancelled), true, true},
      {GpuUpdate("d", jobs::kFailed), false, true},
  };
  GpuJobs gpu;
  int i = 0;
  for (const auto& s : kSteps) {
    EXPECT_EQ(gpu.Note(s.update), s.dispatch) << "step " << i;
    EXPECT_EQ(gpu.Busy(), s.busy) << "step " << i;
    ++i;
  }
}

// The domain over a scheduler of its own, in a temporary folder.
class DomainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options opts;
    opts.Root = tmp_.Join("libraries");
    auto lib = Open(tmp_.Join("data"), tmp_.Join("cache"), opts);
    ASSERT_TRUE(lib.has_value()) << lib.error().Message();
    lib_ = std::move(*lib);
  }

  // Starts the scheduler, submits the job and waits for it to end.
  jobs::Job RunToEnd(const jobs::Spec& spec) {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<jobs::Job> ended;
    auto off = lib_->Bus->Subscribe([&](const core::Event& ev) {
      const auto& u = static_cast<const jobs::Updated&>(ev);
      if (!jobs::Terminal(u.Job.State)) return;
      std::lock_guard lock(mu);
      ended = u.Job;
      cv.notify_all();
    }, {"job.updated"});
    EXPECT_TRUE(lib_->Sched->Start(kCtx).has_value());
    auto id = lib_->Sched->Submit(kCtx, spec);
    EXPECT_TRUE(id.has_value());
    std::unique_lock lock(mu);
    if (id) cv.wait(lock, [&] { return ended.has_value(); });
    lock.unlock();
    off();
    return ended.value_or(jobs::Job{});
  }

  testutil::TempDir tmp_;
  std::unique_ptr<Library> lib_;
};

TEST_F(DomainTest, TheTrackerFollowsGpuJobsOnTheBus) {
  lib_->Bus->Publish(GpuUpdate("a", jobs::kQueued));
  EXPECT_TRUE(lib_->GpuBusy());
  lib_->Bus->Publish(GpuUpdate("a", jobs::kRunning));
  EXPECT_TRUE(lib_->GpuBusy());
  lib_->Bus->Publish(GpuUpdate("a", jobs::kSucceeded));
  EXPECT_FALSE(lib_->GpuBusy());
  EXPECT_EQ(lib_->MediaSupervisor(), nullptr);
}

TEST_F(DomainTest, KindsWithoutTheirServiceFailUnavailableWithoutRetry) {
  jobs::Spec spec;
  spec.Kind = "ai.describe";
  spec.Lane = std::string(jobs::kLaneGPU);
  spec.MaxAttempts = 3;
  jobs::Job ended = RunToEnd(spec);
  EXPECT_EQ(ended.State, jobs::kFailed);
  ASSERT_TRUE(ended.Err.has_value());
  EXPECT_EQ(ended.Err->Code, "unavailable");
  EXPECT_FALSE(ended.Err->Retryable);
  EXPECT_EQ(ended.Attempt, 1);
}

// The transcript kinds run the transcripts service: a job for a library that
// is not open ends as that service says, not "unavailable".
TEST_F(DomainTest, TranscriptJobsRunTheTranscriptsService) {
  jobs::Spec spec;
  spec.Kind = "transcript.make";
  spec.Lane = std::string(jobs::kLaneGPU);
  spec.Params = R"({"library":"01HZZZZZZZZZZZZZZZZZZZZZZZ","item":"x"})";
  jobs::Job ended = RunToEnd(spec);
  EXPECT_EQ(ended.State, jobs::kFailed);
  ASSERT_TRUE(ended.Err.has_value());
  EXPECT_EQ(ended.Err->Code, "library_closed");
}

TEST_F(DomainTest, CloseEndsRunningJobsBeforeTheDatabasesTheyWrite) {
  std::promise<void> running;
  bool wrote = false;
  lib_->Sched->Register(
      "test.hold",
      std::make_shared<jobs::ExecutorFunc>(
          [&](const core::Context& ctx, const jobs::Job&, const jobs::ProgressFunc&,
              const jobs::ChunkFunc&) -> core::Result<std::string> {
            running.set_value();
            ctx.Wait();
            // The app database is still open while the job ends.
            wrote = lib_->Settings
                        ->Update(kCtx, [](settings::Settings& s) { s.AI.Describe = "on"; })
                        .has_value();
            return core::Fail(*ctx.Err());
          }));
  ASSERT_TRUE(lib_->Sched->Start(kCtx).has_value());
  jobs::Spec spec;
  spec.Kind = "test.hold";
  spec.Lane = std::string(jobs::kLaneIO);
  ASSERT_TRUE(lib_->Sched->Submit(kCtx, spec).has_value());
  running.get_future().wait();
  lib_->Close();
  EXPECT_TRUE(wrote);
}

TEST_F(DomainTest, AutomationStopsWithTheDomain) {
  lib_->StopAutomation();  // not started: nothing
  lib_->StartAutomation();
  lib_->StartAutomation();  // once only
  lib_->Close();            // cancels and joins the tasks
  lib_->Close();
}

}  // namespace
}  // namespace lumbra::domain
