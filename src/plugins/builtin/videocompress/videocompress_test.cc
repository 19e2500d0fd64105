#include "plugins/builtin/videocompress/videocompress.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ffmpeg/test_util.h"
#include "plugins/api/env.h"
#include "plugins/api/test_util.h"

namespace lumbra::plugins::builtin::videocompress {
namespace {

const core::Context& kCtx = core::Context::Background();

ffmpeg::MediaInfo Info(int w, int h, double fps, double duration, bool sound) {
  ffmpeg::MediaInfo info;
  info.Width = w;
  info.Height = h;
  info.FPS = fps;
  info.Duration = duration;
  info.VideoCodec = "h264";
  if (sound) info.AudioCodec = "aac";
  return info;
}

TEST(JobTest, Table) {
  struct Case {
    const char* name;
    api::Values values;
    ffmpeg::MediaInfo info;
    std::string side;
    int64_t bitrate;
  };
  const Case kCases[] = {
      {"medium 1080p30", api::Values().Set("preset", "medium"),
       Info(1920, 1080, 30, 60, true), "", 4'852'224},
      {"medium 1080p60 counts 45", api::Values().Set("preset", "medium"),
       Info(1920, 1080, 60, 60, true), "", 7'278'336},
      {"hevc takes 0.7",
       api::Values().Set("preset", "medium").Set("codec", "hevc"),
       Info(1920, 1080, 30, 60, true), "", 3'396'557},
      {"unknown preset reads as high", api::Values().Set("preset", "odd"),
       Info(1280, 720, 30, 60, true), "", 3'594'240},
      {"unknown rate counts 30", api::Values().Set("preset", "small"),
       Info(1280, 720, 0, 60, false), "", 1'244'160},
      // 1,244,160 from the table, 1,178,666 from the size: the smaller.
      {"wechat", api::Values().Set("preset", "wechat").Set("scale", "1080"),
       Info(1920, 1080, 60, 600, true), "720", 1'178'666},
      // The target wins even above what "high" would give.
      {"target 50 MB",
       api::Values().Set("preset", "target").Set("targetMB", 50.0),
       Info(320, 240, 30, 600, true), "", 525'333},
      {"target without a size",
       api::Values().Set("preset", "target").Set("scale", "720"),
       Info(1920, 1080, 30, 60, true), "720", 3'594'240},
  };
  for (const auto& c : kCases) {
    videokit::Request req = Job(c.values, "/in.mov", "/out.mp4", c.info);
    EXPECT_EQ(req.Bitrate, c.bitrate) << c.name;
    EXPECT_EQ(req.ShortSide, c.side) << c.name;
    EXPECT_EQ(req.Input, "/in.mov");
    EXPECT_EQ(req.Output, "/out.mp4");
    EXPECT_FALSE(req.Trim.has_value());
    EXPECT_EQ(req.FPS, 0);
    EXPECT_FALSE(req.NoAudio);
  }
}

class VideoCompressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = api::NewEnv(plugin_.Manifest(), api::testing::SystemServices());
    video_ = dir_.Join("in.mp4");
    ASSERT_EQ(api::testing::MakeVideo(video_, 4, true, "96x64", 10), "");
    out_ = dir_.Join("out");
    std::filesystem::create_directory(out_);
  }

  api::Run RunOf(int64_t size, api::Values values) {
    library::Item item{.Kind = "video", .Name = "Trip", .Size = size};
    auto run = api::testing::OneInput(env_.get(), item, video_, out_);
    run.Params = std::move(values);
    return run;
  }

  Plugin plugin_;
  testutil::TempDir dir_;
  std::string video_;
  std::string out_;
  std::unique_ptr<api::Env> env_;
};

TEST_F(VideoCompressTest, AVersionOnlyWhenSmaller) {
  auto big = plugin_.Run(
      kCtx, RunOf(1'000'000'000, api::Values().Set("preset", "small")));
  ASSERT_TRUE(big) << big.error().Message();
  ASSERT_EQ(big->Files.size(), 1u);
  EXPECT_EQ(big->Files[0].Path, out_ + "/Trip.mp4");
  EXPECT_EQ(big->Files[0].Width, 96);
  EXPECT_EQ(big->Files[0].Height, 64);
  EXPECT_NEAR(big->Files[0].Duration, 4, 0.1);

  auto same = plugin_.Run(kCtx, RunOf(1, api::Values().Set("preset", "small")));
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_TRUE(same->Files.empty());
  EXPECT_EQ(same->Message,
            "Trip is already as small as this makes it: no new version");

  // A size target makes the version all the same.
  auto target = plugin_.Run(
      kCtx,
      RunOf(1, api::Values().Set("preset", "target").Set("targetMB", 1.0)));
  ASSERT_TRUE(target) << target.error().Message();
  EXPECT_EQ(target->Files.size(), 1u);
}

TEST_F(VideoCompressTest, Estimate) {
  api::Run run = RunOf(0, api::Values().Set("preset", "medium"));
  run.Items.push_back(run.Items[0]);
  run.Items[1].Item.Size = 1'000'000'000;
  api::Estimate est;
  ASSERT_TRUE(plugin_.Estimate(kCtx, run, &est));
  EXPECT_EQ(est.Before, 1'000'000'000);
  // The first item, of size 0, counts at most 3 bytes.
  int64_t bitrate = static_cast<int64_t>(std::round(0.078 * 96 * 64 * 10));
  int64_t second =
      static_cast<int64_t>((bitrate + 128000.0) * 4 * 0.125 * 1.01);
  EXPECT_NEAR(static_cast<double>(est.After), 3 + second, second * 0.03);

  run.Items.push_back(run.Items[0]);
  run.Items[2].Path = dir_.Join("missing.mp4");
  run.Items[2].Item.Size = 5;
  api::Estimate partial;
  EXPECT_FALSE(plugin_.Estimate(kCtx, run, &partial));
  EXPECT_EQ(partial.Before, 1'000'000'005);
}

TEST_F(VideoCompressTest, Sample) {
  auto s = plugin_.Sample(
      kCtx, RunOf(50'000, api::Values().Set("preset", "small")), 100);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_NEAR(s->From, 1, 0.1);  // a moment past the end starts at D − 3
  EXPECT_EQ(s->Secs, 3);
  EXPECT_GT(s->Bytes, 0);
  EXPECT_EQ(s->Before, 50'000);
  EXPECT_EQ(s->Source.Width, 96);
  EXPECT_EQ(s->Result.Width, 96);
  EXPECT_FALSE(s->Source.Premultiplied);
  EXPECT_TRUE(std::filesystem::exists(out_ + "/sample.mp4"));

  api::Run none;
  none.Env = env_.get();
  auto missing = plugin_.Sample(kCtx, none, 0);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(core::ErrInvalidRequest));
}

}  // namespace
}  // namespace lumbra::plugins::builtin::videocompress
