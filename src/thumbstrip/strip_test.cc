#include "thumbstrip/strip.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "ffmpeg/stills.h"
#include "ffmpeg/test_util.h"
#include "testutil/testutil.h"
#include "thumbstrip/test_frames.h"

namespace lumbra::thumbstrip {
namespace {

TEST(IntervalTest, TwoSecondsUpToTwentyMinutes) {
  struct Case {
    double length, want;
  };
  const Case kCases[] = {{1, 2}, {1200, 2}, {1201, 2.01}, {3600, 6}, {7200.5, 12.01}};
  for (const auto& c : kCases) EXPECT_DOUBLE_EQ(Interval(c.length), c.want) << c.length;
}

// Cuts frames without ffmpeg: writes `frames` JPEGs and counts its calls;
// while `hold` is set it waits for release or the end of its context.
struct FakeCutter {
  std::atomic<int> calls{0};
  int frames = 3;
  std::atomic<bool> hold{false};
  std::promise<void> entered;
  std::shared_future<void> release;
  ffmpeg::StripOptions last;

  StripFunc Func() {
    return [this](const core::Context& ctx, const std::string& path,
                  const ffmpeg::StripOptions& opts) -> core::Result<int> {
      const int n = ++calls;
      last = opts;
      if (hold && n == 1) {
        entered.set_value();
        while (release.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
          if (ctx.Done()) return core::Fail(*ctx.Err());
        }
      }
      if (auto err = testframes::WriteFrames(opts.Dir, frames, 16, 12); !err.empty()) {
        return core::Fail(err);
      }
      return frames;
    };
  }
};

Config WithFFmpeg() {
  Config cfg;
  cfg.FFmpeg = [] { return std::string("/usr/bin/ffmpeg"); };
  return cfg;
}

struct StripFixture : ::testing::Test {
  testutil::TempDir dir;
  std::string video = dir.Join("clip.mp4");
  std::string folder = dir.Join("cache");
  FakeCutter cut;
  Service svc{WithFFmpeg(), cut.Func()};

  void SetUp() override { testutil::WriteFile(video, "video bytes"); }
  core::Result<Strip> GetStrip() {
    return svc.Get(core::Context::Background(), folder, video, 30);
  }
};

TEST_F(StripFixture, MadeOnceThenReusedUntilTheVideoChanges) {
  auto s = GetStrip();
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Dir, folder + "/thumbs");
  EXPECT_EQ(s->Count, 3);
  EXPECT_EQ(s->Interval, 2);
  EXPECT_EQ(s->Width, 16);
  EXPECT_EQ(s->Height, 12);
  EXPECT_EQ(cut.last.Box, 160);
  EXPECT_TRUE(cut.last.KeyframesOnly);
  EXPECT_EQ(cut.last.Input, video);
  const std::string text = testutil::ReadFile(folder + "/thumbs/strip.json");
  EXPECT_EQ(text.substr(0, 28), "{\n  \"version\": 1,\n  \"source\"");
  EXPECT_NE(text.back(), '\n');

  ASSERT_TRUE(GetStrip());
  EXPECT_EQ(cut.calls, 1);

  // A new modification time makes it again.
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, video.c_str(), times, 0), 0);
  ASSERT_TRUE(GetStrip());
  EXPECT_EQ(cut.calls, 2);
  // So does a missing last frame.
  std::filesystem::remove(folder + "/thumbs/00003.jpg");
  ASSERT_TRUE(GetStrip());
  EXPECT_EQ(cut.calls, 3);
  // And another interval.
  ASSERT_TRUE(svc.Get(core::Context::Background(), folder, video, 3600));
  EXPECT_EQ(cut.calls, 4);
  // No temporary folders are left behind.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(StripFixture, RefusedRequests) {
  Service none{Config{}, cut.Func()};
  struct Case {
    const char* name;
    Service* svc;
    std::string video;
    double length;
    std::string want;
  };
  const Case kCases[] = {
      {"no length", &svc, video, 0, "thumbstrip: the video's length is unknown"},
      {"a folder", &svc, dir.Path(), 30, "thumbstrip: " + dir.Path() + " is a folder"},
      {"no ffmpeg", &none, video, 30, "thumbstrip: no ffmpeg"},
  };
  for (const auto& c : kCases) {
    auto r = c.svc->Get(core::Context::Background(), folder, c.video, c.length);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.want) << c.name;
  }
  EXPECT_EQ(cut.calls, 0);
  EXPECT_FALSE(svc.Get(core::Context::Background(), folder, dir.Join("gone.mp4"), 30));
}

TEST_F(StripFixture, ConcurrentCallersShareOneCut) {
  cut.hold = true;
  std::promise<void> go;
  cut.release = go.get_future().share();
  auto first = std::async(std::launch::async, [&] { return GetStrip(); });
  cut.entered.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return GetStrip(); });
  go.set_value();
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a) << a.error().Message();
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(a->Dir, b->Dir);
  EXPECT_EQ(cut.calls, 1);
}

TEST_F(StripFixture, AWaiterCutsItselfWhenTheFirstCallerGivesUp) {
  cut.hold = true;
  std::promise<void> never;
  cut.release = never.get_future().share();
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  auto first = std::async(std::launch::async, [&, c = ctx] {
    return svc.Get(c, folder, video, 30);
  });
  cut.entered.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return GetStrip(); });
  cancel();
  auto a = first.get();
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().Is(core::ErrCancelled));
  auto b = second.get();
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(cut.calls, 2);
  never.set_value();
}

TEST_F(StripFixture, SpriteIsPackedAndReused) {
  cut.frames = 21;
  const std::string base = dir.Join("sprites/clip");
  auto s = svc.Sprite(core::Context::Background(), base, video, 42);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Count, 21);
  EXPECT_EQ(s->Cols, 20);
  EXPECT_EQ(s->Rows, 2);
  EXPECT_EQ(s->Duration, 42);
  EXPECT_EQ(s->Src.Path, video);
  auto [read, usable] = ReadSprite(base);
  ASSERT_TRUE(usable);
  EXPECT_EQ(read.Src, s->Src);
  ASSERT_TRUE(svc.Sprite(core::Context::Background(), base, video, 42));
  EXPECT_EQ(cut.calls, 1);
  // Only the sheet and its index stay in the folder.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Join("sprites"))) {
    names.insert(e.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"clip.jpg", "clip.json"}));
}

TEST(StripWithFFmpegTest, CutsKeyFramesOfARealVideo) {
  testutil::TempDir dir;
  const std::string video = dir.Join("clip.mp4");
  ASSERT_EQ(ffmpeg::testing::MakeMedia({"-f", "lavfi", "-i",
                                        "testsrc=size=320x240:rate=10:duration=6",
                                        "-c:v", "mpeg4", "-g", "10", "file:" + video}),
            "");
  std::vector<std::string> logs;
  Config cfg = WithFFmpeg();
  cfg.Logf = [&](const std::string& line) { logs.push_back(line); };
  Service svc(cfg);
  auto s = svc.Get(core::Context::Background(), dir.Join("cache"), video, 6);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_GE(s->Count, 2);
  EXPECT_EQ(s->Width, 160);
  EXPECT_EQ(s->Height, 120);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rfind("thumbstrip: " + dir.Join("cache") + ": ", 0), 0u) << logs[0];
}

}  // namespace
}  // namespace lumbra::thumbstrip
