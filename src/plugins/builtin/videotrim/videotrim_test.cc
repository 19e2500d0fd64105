#include "plugins/builtin/videotrim/videotrim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "ffmpeg/probe.h"
#include "ffmpeg/test_util.h"
#include "plugins/api/env.h"
#include "plugins/api/test_util.h"

namespace lumbra::plugins::builtin::videotrim {
namespace {

const core::Context& kCtx = core::Context::Background();

TEST(ClipBitrateTest, Table) {
  struct Case {
    int w, h;
    double source_fps, fps;
    const char* side;
    int64_t want;
  };
  const Case kCases[] = {
      // 0.13 × 1280 × 720 × 30.
      {1920, 1080, 30, 0, "720", 3'594'240},
      // 24 asked of 60: counted at 24.
      {1920, 1080, 60, 24, "", static_cast<int64_t>(0.13 * 1920 * 1080 * 24)},
      // 30 asked of 24: stays 24.
      {1920, 1080, 24, 30, "", static_cast<int64_t>(0.13 * 1920 * 1080 * 24)},
      // 60 kept: counted at 45.
      {1920, 1080, 60, 0, "", 12'130'560},
      // unknown rate: 30.
      {640, 480, 0, 0, "", static_cast<int64_t>(0.13 * 640 * 480 * 30)},
  };
  for (const auto& c : kCases) {
    ffmpeg::MediaInfo info;
    info.Width = c.w;
    info.Height = c.h;
    info.FPS = c.source_fps;
    EXPECT_EQ(ClipBitrate(info, c.fps, c.side), c.want)
        << c.w << "x" << c.h << "@" << c.source_fps << " " << c.fps;
  }
}

class VideoTrimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = api::NewEnv(plugin_.Manifest(), api::testing::SystemServices());
    out_ = dir_.Join("out");
    std::filesystem::create_directory(out_);
  }

  api::Run RunOf(const std::string& video, api::Values values) {
    library::Item item{.Kind = "video", .Name = "Match"};
    auto run = api::testing::OneInput(env_.get(), item, video, out_);
    run.Params = std::move(values);
    return run;
  }

  Plugin plugin_;
  testutil::TempDir dir_;
  std::string out_;
  std::unique_ptr<api::Env> env_;
};

TEST_F(VideoTrimTest, SpansMakeNumberedClips) {
  std::string video = dir_.Join("in.mp4");
  ASSERT_EQ(api::testing::MakeVideo(video, 30, true), "");
  auto run = RunOf(video, api::Values().Set("spans", "0-5,10-20"));
  std::vector<double> seen;
  run.Progress = [&](double f) { seen.push_back(f); };
  auto r = plugin_.Run(kCtx, run);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Files.size(), 2u);
  EXPECT_EQ(r->Files[0].Name, "Match 1 0.00–0.05");
  EXPECT_EQ(r->Files[1].Name, "Match 2 0.10–0.20");
  EXPECT_EQ(r->Files[0].Path, out_ + "/Match 1 0.00–0.05.mp4");
  EXPECT_EQ(r->Files[1].Path, out_ + "/Match 2 0.10–0.20.mp4");
  EXPECT_EQ(r->Files[0].Duration, 5);
  EXPECT_EQ(r->Files[1].Duration, 10);
  EXPECT_EQ(r->Files[0].Width, 64);
  auto probe = ffmpeg::testing::SystemTool().Probe(kCtx, r->Files[1].Path);
  ASSERT_TRUE(probe) << probe.error().Message();
  EXPECT_NEAR(probe->Duration, 10, 0.3);
  EXPECT_EQ(probe->Audio.size(), 1u);

  // The first clip's progress stays within the first half, the second's
  // within the second, ending at 1.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1);
  bool crossed = false;
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GE(seen[i], 0);
    EXPECT_LE(seen[i], 1);
    if (i > 0) {
      EXPECT_GE(seen[i], seen[i - 1]);
    }
    if (seen[i] == 0.5) crossed = true;
  }
  EXPECT_TRUE(crossed);
}

TEST_F(VideoTrimTest, InAndOutPoints) {
  std::string video = dir_.Join("in.mp4");
  ASSERT_EQ(api::testing::MakeVideo(video, 20, false), "");

  auto refused = plugin_.Run(
      kCtx, RunOf(video, api::Values().Set("start", 10.0).Set("end", 10.05)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "The out point must come after the in point");

  // No out point: to the end; one file named without a number.
  auto r = plugin_.Run(kCtx, RunOf(video, api::Values().Set("start", 15.0)));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Files.size(), 1u);
  EXPECT_EQ(r->Files[0].Name, "Match 0.15–0.20");
  EXPECT_NEAR(r->Files[0].Duration, 5, 0.01);
}

TEST_F(VideoTrimTest, FastCutKeepsAForeignContainer) {
  std::string video = dir_.Join("in.mkv");
  ASSERT_EQ(ffmpeg::testing::MakeMedia(
                {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=6",
                 "-c:v", "libx264", "-preset", "ultrafast", "file:" + video}),
            "");
  auto r = plugin_.Run(
      kCtx,
      RunOf(
          video,
          api::Values().Set("mode", "fast").Set("start", 1.0).Set("end", 4.0)));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Files.size(), 1u);
  EXPECT_EQ(r->Files[0].Path, out_ + "/Match 0.01–0.04.mkv");
  EXPECT_TRUE(std::filesystem::exists(r->Files[0].Path));
  EXPECT_EQ(r->Files[0].Width, 64);
  EXPECT_EQ(r->Files[0].Height, 48);
}

}  // namespace
}  // namespace lumbra::plugins::builtin::videotrim
