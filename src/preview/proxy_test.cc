#include <chrono>
#include <regex>
#include <thread>

#include "diskguard/low_error.h"
#include "ffmpeg/run.h"
#include "preview/test_util.h"

namespace lumbra::preview {
namespace {

using testing::MemWriter;
using testing::URLPath;

class ProxyTest : public testing::PreviewTest {
 protected:
  // A stand-in ffmpeg: the live pass writes "AAAA", waits for the file GO,
  // then writes "BBBB"; every other run copies its input to its output.
  void UseGrowingFFmpeg() {
    go_ = dir_.Join("GO");
    const std::string script = dir_.Join("ffmpeg");
    ffmpeg::testing::WriteScript(
        script,
        "for a; do last=$a; done\n"
        "out=${last#file:}\n"
        "case \"$*\" in\n"
        "  *frag_keyframe*)\n"
        "    printf AAAA >> \"$out\"\n"
        "    while [ ! -e '" + go_ + "' ]; do sleep 0.01; done\n"
        "    printf BBBB >> \"$out\" ;;\n"
        "  *)\n"
        "    prev=; for a; do [ \"$prev\" = -i ] && in=${a#file:}; prev=$a; done\n"
        "    cat \"$in\" > \"$out\" ;;\n"
        "esac\n");
    auto tool = std::make_shared<ffmpeg::Tool>(*tool_);
    tool->FFmpeg = script;
    tool_ = tool;
  }
  // A stand-in ffmpeg that fails every run.
  void UseFailingFFmpeg() {
    const std::string script = dir_.Join("ffmpeg");
    ffmpeg::testing::WriteScript(script, "echo 'Invalid data found' >&2\nexit 1\n");
    auto tool = std::make_shared<ffmpeg::Tool>(*tool_);
    tool->FFmpeg = script;
    tool_ = tool;
  }
  std::string go_;
};

TEST_F(ProxyTest, TwoOpensShareOneTranscodeThatThenServesTheFinalCopy) {
  ASSERT_EQ(ffmpeg::testing::MakeMedia(
                {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1",
                 "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "mpeg4",
                 "-c:a", "aac", "-shortest", "file:" + File("old.mkv")}),
            "");
  auto item = AddItem("i7", "old.mkv", "video", "mpeg4", "aac");
  ASSERT_EQ(lib_->Meta(item)->meta.Preview->Action, "transcode");

  // The first Open is inside Submit when the second one joins it.
  sched_->Hold();
  Service& svc = Svc();
  core::Result<Source> a = core::Fail("unset"), b = core::Fail("unset");
  std::thread first([&] { a = svc.Open(core::Context::Background(), item); });
  sched_->AwaitSubmits(1);
  std::thread second([&] { b = svc.Open(core::Context::Background(), item); });
  sched_->Let();
  first.join();
  second.join();
  ASSERT_TRUE(a) << a.error().Message();
  ASSERT_TRUE(b) << b.error().Message();
  ASSERT_EQ(sched_->Specs().size(), 1u);
  const jobs::Spec spec = sched_->Specs()[0];
  EXPECT_EQ(spec.Kind, "preview.proxy");
  EXPECT_EQ(spec.Lane, "media");
  EXPECT_EQ(spec.Priority, 10);
  EXPECT_EQ(spec.Owner, "library:lib1");
  EXPECT_EQ(spec.Title, "Preview copy");
  EXPECT_TRUE(spec.Idempotent);
  EXPECT_EQ(a->Job, "job1");
  EXPECT_EQ(b->Job, "job1");
  EXPECT_TRUE(a->Live);
  EXPECT_EQ(a->URL, b->URL);
  EXPECT_TRUE(a->URL.starts_with("lumbramedia://localhost/live/")) << a->URL;

  auto key = Service::FileKey(File("old.mkv"));
  ASSERT_TRUE(key);
  const std::string copy = cache_ + "/lib1/proxies/" + *key + ".transcode.mp4";
  EXPECT_EQ(a->Copy, copy);
  EXPECT_EQ(a->Path, cache_ + "/lib1/proxies/" + *key + ".transcode.live.mp4");

  auto result = RunJob(0);
  ASSERT_TRUE(result) << result.error().Message();
  EXPECT_EQ(*result, "{\"output\":\"" + copy + "\"}");
  EXPECT_TRUE(Svc().Wait(core::Context::Background(), *a));

  // The finished live copy streams whole once; the next Open plays the copy.
  // Released while it is read, the live file goes when the response ends.
  Request live;
  live.Path = URLPath(a->URL);
  MemWriter lw;
  lw.on_write = [&](std::string_view) {
    if (!std::filesystem::exists(a->Path)) return;
    Svc().Release(*a);
    EXPECT_TRUE(std::filesystem::exists(a->Path));
  };
  Svc().Serve(live, lw);
  EXPECT_EQ(lw.status, 200);
  EXPECT_EQ(lw.Header("Cache-Control"), "no-store");
  EXPECT_GT(lw.body.size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(a->Path));

  auto again = Svc().Open(core::Context::Background(), item);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_FALSE(again->Live);
  EXPECT_EQ(again->Job, "");
  EXPECT_EQ(again->Path, copy);
  Request req;
  req.Path = URLPath(again->URL);
  MemWriter w;
  Svc().Serve(req, w);
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.Header("Content-Type"), "video/mp4");
  EXPECT_EQ(w.body, testutil::ReadFile(copy));

  // A live file nobody reads goes at once on Release.
  testutil::WriteFile(a->Path, "x");
  Svc().Release(*a);
  EXPECT_FALSE(std::filesystem::exists(a->Path));
}

TEST_F(ProxyTest, LiveStreamsTheCopyAsItGrows) {
  UseGrowingFFmpeg();
  testutil::WriteFile(File("v.avi"), "not really a video");
  auto item = AddItem("i8", "v.avi", "video", "mpeg4", "");
  auto src = Svc().Open(core::Context::Background(), item);
  ASSERT_TRUE(src) << src.error().Message();
  ASSERT_TRUE(src->Live);

  core::Result<std::string> job = core::Fail("unset");
  std::thread runner([&] { job = RunJob(0); });
  Request req;
  req.Path = URLPath(src->URL);
  MemWriter w;
  // Only once the first bytes reached the response does the copy go on.
  w.on_write = [&](std::string_view) {
    if (w.body == "AAAA") testutil::WriteFile(go_, "");
  };
  Svc().Serve(req, w);
  runner.join();
  ASSERT_TRUE(job) << job.error().Message();
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.Header("Content-Type"), "video/mp4");
  EXPECT_EQ(w.body, "AAAABBBB");
  EXPECT_EQ(testutil::ReadFile(src->Copy), "AAAABBBB");
}

TEST_F(ProxyTest, DiskRefusalIsNotRememberedButAnFFmpegFailureIs) {
  testutil::WriteFile(File("c.mkv"), "remux me");
  auto item = AddItem("i9", "c.mkv", "video", "h264", "aac");
  ASSERT_EQ(lib_->Meta(item)->meta.Preview->Action, "remux");

  cfg_.Room = [](std::string_view, int64_t need) -> core::Result<void> {
    diskguard::LowError low;
    low.Need = need;
    return core::Fail(low.ToError());
  };
  auto src = Svc().Open(core::Context::Background(), item);
  ASSERT_TRUE(src) << src.error().Message();
  EXPECT_EQ(src->URL, "");  // a remux is waited for
  EXPECT_EQ(src->Job, "job1");
  auto run = RunJob(0);
  ASSERT_FALSE(run);
  ASSERT_NE(run.error().As<jobs::Error>(), nullptr);
  EXPECT_EQ(run.error().As<jobs::Error>()->Code, "disk_full");
  auto waited = Svc().Wait(core::Context::Background(), *src);
  EXPECT_FALSE(waited);

  // Not remembered: the next Open submits again at once.
  svc_.reset();
  cfg_.Room = nullptr;
  UseFailingFFmpeg();
  src = Svc().Open(core::Context::Background(), item);
  ASSERT_TRUE(src) << src.error().Message();
  ASSERT_EQ(sched_->Specs().size(), 2u);
  run = RunJob(1);
  ASSERT_FALSE(run);
  ASSERT_NE(run.error().As<jobs::Error>(), nullptr);
  EXPECT_EQ(run.error().As<jobs::Error>()->Code, "ffmpeg_failed");
  EXPECT_NE(run.error().Message().find("Invalid data found"), std::string::npos)
      << run.error().Message();

  // Remembered for 120 s: Open answers the failure without a job.
  auto failed = Svc().Open(core::Context::Background(), item);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().As<CopyError>(), nullptr);
  EXPECT_TRUE(failed.error().Message().starts_with("preview: the copy failed: "));
  Advance(std::chrono::seconds(120));
  EXPECT_FALSE(Svc().Open(core::Context::Background(), item));
  EXPECT_EQ(sched_->Specs().size(), 2u);
  Advance(std::chrono::seconds(1));
  EXPECT_TRUE(Svc().Open(core::Context::Background(), item));
  EXPECT_EQ(sched_->Specs().size(), 3u);
}

TEST_F(ProxyTest, JobsWithNothingToCopyAreBadParams) {
  for (const std::string& params :
       {std::string(R"({"output":"/x.mp4","plan":{"action":"direct"}})"),
        std::string(R"({"output":"","plan":{"action":"remux"}})")}) {
    SCOPED_TRACE(params);
    jobs::Job job;
    job.Kind = "preview.proxy";
    job.Params = params;
    auto r = Svc().ProxyExecutor()->Run(core::Context::Background(), job,
                                        nullptr, nullptr);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().As<jobs::Error>(), nullptr);
    EXPECT_EQ(r.error().As<jobs::Error>()->Code, "invalid_params");
    EXPECT_EQ(r.error().Message(),
              "preview.proxy: bad params: no output, or nothing to copy");
  }
}

TEST_F(ProxyTest, UnplayableMovesToATranscode) {
  testutil::WriteFile(File("d.mp4"), "direct");
  auto item = AddItem("i10", "d.mp4", "video", "h264", "aac");
  auto src = Svc().Open(core::Context::Background(), item);
  ASSERT_TRUE(src);
  ASSERT_EQ(src->Plan.Action, "direct");

  // A stall tries a transcode without storing it.
  auto next = Svc().Unplayable(core::Context::Background(), item, *src, 0);
  ASSERT_TRUE(next) << next.error().Message();
  EXPECT_TRUE(next->Live);
  EXPECT_EQ(next->Plan.Action, "transcode");
  EXPECT_TRUE(lib_->Stored().empty());

  // A media error 4 is a lasting verdict, stored in the record.
  next = Svc().Unplayable(core::Context::Background(), item, *src, 4);
  ASSERT_TRUE(next);
  auto stored = media::DecodeMeta(lib_->Stored().at("i10"));
  ASSERT_TRUE(stored && stored->Preview);
  EXPECT_EQ(stored->Preview->Action, "transcode");
  EXPECT_EQ(stored->Preview->Container, "mp4");
  EXPECT_EQ(stored->Preview->Why, "did not play as direct: transcoded");
  EXPECT_TRUE(stored->Preview->Forced);
  EXPECT_EQ(stored->Preview->Error, 4);

  Source finished = *next;
  finished.Live = false;
  auto last = Svc().Unplayable(core::Context::Background(), item, finished, 3);
  ASSERT_FALSE(last);
  EXPECT_TRUE(last.error().Is(ErrTranscodeFailed));
  EXPECT_TRUE(last.error().Is(ErrCannotPlay));
  EXPECT_EQ(last.error().Message(),
            "preview: this file cannot be played: it did not play transcoded");

  // Cancel stops only a transcode.
  EXPECT_TRUE(Svc().Cancel(core::Context::Background(), *next));
  EXPECT_EQ(sched_->Cancelled(), std::vector<std::string>{next->Job});
}

TEST(PreviewNames, RootsAndLiveNames) {
  Service svc(Config{.CacheDir = "/c"});
  struct Case {
    std::string id;
    std::string root;
  };
  for (const auto& c : {Case{"lib", "/c/lib"}, Case{"", "/c/_invalid"},
                        Case{"..", "/c/_invalid"}, Case{"a/b", "/c/_invalid"}}) {
    EXPECT_EQ(svc.Root(c.id), c.root) << c.id;
  }
  EXPECT_EQ(LiveName("/p/k.audio.m4a"), "/p/k.audio.live.m4a");
  EXPECT_EQ(LiveName("/p.x/k"), "/p.x/k.live");
}

TEST_F(ProxyTest, FileKeyFollowsSizeAndTime) {
  testutil::WriteFile(File("k.bin"), "abc");
  auto k1 = Service::FileKey(File("k.bin"));
  ASSERT_TRUE(k1);
  EXPECT_TRUE(std::regex_match(*k1, std::regex("[0-9a-f]{20}")));
  std::filesystem::last_write_time(
      File("k.bin"),
      std::filesystem::last_write_time(File("k.bin")) + std::chrono::seconds(5));
  auto k2 = Service::FileKey(File("k.bin"));
  ASSERT_TRUE(k2);
  EXPECT_NE(*k1, *k2);
  EXPECT_FALSE(Service::FileKey(File("missing")));
}

}  // namespace
}  // namespace lumbra::preview
