#include "plugins/builtin/videokit/videokit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/protocol/errors.h"
#include "ffmpeg/test_util.h"
#include "plugins/api/test_util.h"

namespace lumbra::plugins::builtin::videokit {
namespace {

using ffmpeg::testing::Joined;

const core::Context& kCtx = core::Context::Background();

ffmpeg::MediaInfo Info(std::string codec, int w, int h, double fps,
                       std::string audio) {
  ffmpeg::MediaInfo info;
  info.Format = "mov,mp4,m4a,3gp,3g2,mj2";
  info.Duration = 60;
  info.VideoCodec = std::move(codec);
  info.Width = w;
  info.Height = h;
  info.FPS = fps;
  info.AudioCodec = std::move(audio);
  return info;
}

ffmpeg::Tool ToolWith(std::initializer_list<const char*> encoders) {
  ffmpeg::Tool tool;
  for (const char* e : encoders) tool.encoders.insert(e);
  return tool;
}

TEST(FFmpegArgsTest, Table) {
  struct Case {
    const char* name;
    ffmpeg::Tool tool;
    Request req;
    ffmpeg::MediaInfo info;
    std::string want;
  };
  const std::string in = "-i file:/v/in.mp4 -map 0:v:0";
  const std::string tail = "-sn -dn -movflags +faststart -f mp4";
  const Case kCases[] = {
      {"trim, x264, sound",
       ToolWith({"libx264", "libx265"}),
       {.Input = "/v/in.mp4", .Trim = videokit::Trim{5, 15}, .Codec = "h264"},
       Info("h264", 1920, 1080, 30, "aac"),
       "-ss 5.000 -t 10.000 " + in +
           " -map 0:a:0? -vf scale=1920:1080,format=yuv420p -c:v libx264 "
           "-preset veryfast -crf 20 -c:a aac -b:a 128k " +
           tail},
      {"no trim at 0-0, hevc by x265, bit rate, 720",
       ToolWith({"libx264", "libx265"}),
       {.Input = "/v/in.mp4",
        .Trim = videokit::Trim{0, 0},
        .ShortSide = "720",
        .Codec = "hevc",
        .Bitrate = 1000},
       Info("h264", 1920, 1080, 30, ""),
       in +
           " -vf scale=1280:720,format=yuv420p -c:v libx265 -tag:v hvc1 "
           "-preset fast -b:v 1000 -maxrate 1500 -bufsize 2000 -an " +
           tail},
      {"60 fps lowered to 30, no sound asked",
       ToolWith({}),
       {.Input = "/v/in.mp4", .NoAudio = true, .FPS = 30},
       Info("h264", 640, 360, 60, "aac"),
       in + " -vf fps=30,scale=640:360,format=yuv420p -c:v mpeg4 -q:v 3 -an " +
           tail},
      {"24 fps never raised to 30",
       ToolWith({"h264_videotoolbox"}),
       {.Input = "/v/in.mp4", .FPS = 30},
       Info("h264", 640, 360, 24, "aac"),
       in +
           " -map 0:a:0? -vf scale=640:360,format=yuv420p -c:v "
           "h264_videotoolbox -allow_sw 1 -q:v 65 -c:a aac -b:a 128k " +
           tail},
      {"unknown rate gets the filter",
       ToolWith({"hevc_videotoolbox"}),
       {.Input = "/v/in.mp4", .Codec = "hevc", .FPS = 29.97},
       Info("h264", 640, 360, 0, ""),
       in +
           " -vf fps=29.97,scale=640:360,format=yuv420p -c:v "
           "hevc_videotoolbox -tag:v hvc1 -allow_sw 1 -q:v 65 -an " +
           tail},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Joined(FFmpegArgs(c.tool, c.req, c.info)), c.want) << c.name;
  }
}

TEST(VideokitTest, Legacy) {
  EXPECT_TRUE(Legacy("wmv3"));
  EXPECT_TRUE(Legacy("mjpeg"));
  EXPECT_FALSE(Legacy("h264"));
  EXPECT_FALSE(Legacy("hevc"));
}

// A manifest that may use ffmpeg and the engine's render.
api::Manifest Allowed() {
  api::Manifest m;
  m.ID = "lumbra.test";
  m.Permissions = {"engine:media.render"};
  m.Requires.Helpers = {"ffmpeg"};
  return m;
}

class EncodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = dir_.Join("in.mov");
    ASSERT_EQ(ffmpeg::testing::MakeClip(input_, "2"), "");
    engine_ = std::make_shared<api::testing::FakeEngine>();
    engine_->methods.insert("media.render");
    api::Services s = api::testing::SystemServices();
    s.Engine = engine_;
    env_ = api::NewEnv(Allowed(), s);
  }

  testutil::TempDir dir_;
  std::string input_;
  std::shared_ptr<api::testing::FakeEngine> engine_;
  std::unique_ptr<api::Env> env_;
};

TEST_F(EncodeTest, ProbeFillsTheInfo) {
  auto info = Probe(kCtx, *env_, input_);
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->VideoCodec, "h264");
  EXPECT_EQ(info->Width, 320);
  EXPECT_EQ(info->Height, 240);
  EXPECT_NEAR(info->Duration, 2, 0.1);
  EXPECT_TRUE(info->AudioCodec.empty());
  EXPECT_TRUE(info->MP4Family());
}

TEST_F(EncodeTest, EngineTakesAnMP4FamilyInput) {
  Request req{.Input = input_,
              .Output = dir_.Join("out.mp4"),
              .Trim = videokit::Trim{0.5, 0},
              .ShortSide = "120",
              .Codec = "h264"};
  auto info = Info("h264", 320, 240, 10, "aac");
  std::string engine;
  ASSERT_TRUE(Encode(kCtx, *env_, req, nullptr, info, &engine));
  EXPECT_EQ(engine, kEngineRender);
  ASSERT_EQ(engine_->calls.size(), 1u);
  EXPECT_EQ(engine_->calls[0].params.dump(),
            R"({"input":")" + input_ +
                R"(","trim":{"start":0.5},"video":{"size":{"w":160,"h":120},)"
                R"("codec":"h264","rate":{"quality":0.7}},"audio":{"tracks":)"
                R"([{"sources":[{"path":")" +
                input_ + R"("}]}]},"out":{"path":")" + dir_.Join("out.mp4") +
                R"(","format":"mp4","faststart":true}})");
  EXPECT_FALSE(std::filesystem::exists(dir_.Join("out.mp4")));
}

TEST_F(EncodeTest, UnsupportedMediaFallsBackToFFmpeg) {
  engine_->answer = [](const auto&) -> core::Result<void> {
    return core::Fail(core::Error("engine: cannot read")
                          .WithDetails(engine::protocol::MakeError(
                              "unsupported_media", "cannot read")));
  };
  auto info = Probe(kCtx, *env_, input_);
  ASSERT_TRUE(info);
  Request req{.Input = input_,
              .Output = dir_.Join("out.mp4"),
              .Trim = videokit::Trim{0, 1}};
  std::string engine;
  double last = 0;
  auto r = Encode(
      kCtx, *env_, req, [&](double f) { last = f; }, *info, &engine);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(engine, kEngineFFmpeg);
  EXPECT_EQ(engine_->calls.size(), 1u);
  EXPECT_EQ(last, 1);
  EXPECT_TRUE(std::filesystem::exists(dir_.Join("out.mp4")));
}

TEST_F(EncodeTest, OtherEngineErrorsAreReturned) {
  engine_->answer = [](const auto&) -> core::Result<void> {
    return core::Fail(core::Error("engine: out of memory")
                          .WithDetails(engine::protocol::MakeError("oom", "")));
  };
  std::string engine = "x";
  auto r = Encode(kCtx, *env_, {.Input = input_, .Output = dir_.Join("o.mp4")},
                  nullptr, Info("h264", 320, 240, 10, ""), &engine);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "engine: out of memory");
  EXPECT_EQ(engine, "");
}

TEST_F(EncodeTest, LegacyAndForeignInputsNeverReachTheEngine) {
  auto wmv = Info("wmv3", 320, 240, 10, "");
  auto mkv = Info("h264", 320, 240, 10, "");
  mkv.Format = "matroska,webm";
  for (const auto& info : {wmv, mkv}) {
    std::string engine;
    // The ffmpeg run fails or not; only the engine's silence matters here.
    (void)Encode(kCtx, *env_, {.Input = input_, .Output = dir_.Join("o.mp4")},
                 nullptr, info, &engine);
    EXPECT_EQ(engine, kEngineFFmpeg);
  }
  EXPECT_TRUE(engine_->calls.empty());
}

}  // namespace
}  // namespace lumbra::plugins::builtin::videokit
