#include "ffmpeg/convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "ffmpeg/probe.h"
#include "ffmpeg/run.h"
#include "ffmpeg/test_util.h"
#include "ffmpeg/tool.h"
#include "testutil/testutil.h"

namespace lumbra::ffmpeg {
namespace {

namespace fs = std::filesystem;
using testing::MakeMedia;

Tool WithEncoders(std::initializer_list<const char*> names) {
  Tool tool;
  tool.FFmpeg = "/usr/bin/ffmpeg";
  for (const char* n : names) tool.encoders.emplace(n);
  return tool;
}

TEST(PreviewArgsTest, ByMethodAndContainer) {
  const Tool x264 = WithEncoders({"libx264", "libopus"});
  const Tool bare = WithEncoders({});
  struct Case {
    const Tool* tool;
    PreviewOptions opts;
    std::string want;  // or the error
  };
  const Case kCases[] = {
      {&x264,
       {.Input = "/m/in.mov",
        .Op = "remux",
        .Container = "mp4",
        .VideoCodec = "hevc",
        .AudioCodec = "aac"},
       "-i file:/m/in.mov -map 0:v:0 -map 0:a:0? -sn -dn -c copy -bsf:a "
       "aac_adtstoasc -tag:v hvc1 -movflags +faststart -f mp4"},
      {&x264,
       {.Input = "/m/in.mkv",
        .Op = "remux",
        .Container = "webm",
        .VideoCodec = "vp9",
        .AudioCodec = "aac"},
       "-i file:/m/in.mkv -map 0:v:0 -map 0:a:0? -sn -dn -c copy -f webm"},
      {&x264,
       {.Input = "/m/in.mkv",
        .Op = "audio",
        .Container = "mov",
        .VideoCodec = "hevc",
        .AudioCodec = "opus",
        .Fragmented = true},
       "-i file:/m/in.mkv -map 0:v:0 -map 0:a:0? -sn -dn -c:v copy -tag:v hvc1 "
       "-c:a aac -b:a 160k -f mov"},
      {&x264,
       {.Input = "/m/in.mkv",
        .Op = "audio",
        .Container = "webm",
        .VideoCodec = "vp9",
        .AudioCodec = "aac"},
       "-i file:/m/in.mkv -map 0:v:0 -map 0:a:0? -sn -dn -c:v copy -c:a "
       "libopus -b:a 128k -f webm"},
      {&bare,
       {.Input = "/m/in.mkv",
        .Op = "audio",
        .Container = "webm",
        .VideoCodec = "vp9",
        .AudioCodec = "aac"},
       "this ffmpeg cannot encode opus"},
      {&x264,
       {.Input = "/m/a.ogg",
        .Op = "audio",
        .Container = "m4a",
        .VideoCodec = "theora",
        .AudioCodec = "speex"},
       "ffmpeg: re-encoding the sound of a file without a picture is a "
       "transcode"},
      {&x264,
       {.Input = "/m/a.ogg",
        .Op = "transcode",
        .Container = "m4a",
        .AudioCodec = "speex"},
       "-i file:/m/a.ogg -map 0:a:0 -vn -sn -dn -c:a aac -b:a 160k -ac 2 "
       "-movflags +faststart -f mp4"},
      {&x264,
       {.Input = "/m/v.avi",
        .Op = "transcode",
        .Container = "mp4",
        .VideoCodec = "mpeg2video",
        .AudioCodec = "mp2",
        .MaxHeight = 1080,
        .Fragmented = true},
       "-i file:/m/v.avi -map 0:v:0 -map 0:a:0? -sn -dn -vf "
       "scale=-2:'min(1080,ih)',format=yuv420p -c:v libx264 -preset veryfast "
       "-b:v 4500000 -maxrate 4500000 -bufsize 9000000 -g 30 -c:a aac -b:a "
       "160k -ac 2 -movflags frag_keyframe+empty_moov+default_base_moof+"
       "delay_moov -frag_duration 1000000 -f mp4"},
      {&bare,
       {.Input = "/m/v.avi",
        .Op = "transcode",
        .Container = "mov",
        .VideoCodec = "mpeg2video"},
       "-i file:/m/v.avi -map 0:v:0 -map 0:a:0? -sn -dn -vf "
       "scale=-2:'min(720,ih)',format=yuv420p -c:v mpeg4 -b:v 3000000 -g 30 "
       "-f mov"},
      {&x264,
       {.Input = "/m/v.avi", .Op = "copy"},
       "ffmpeg: preview op \"copy\""},
  };
  for (const auto& c : kCases) {
    auto args = internal::PreviewArgs(*c.tool, c.opts);
    std::string got = args ? testing::Joined(*args) : args.error().Message();
    EXPECT_EQ(got, c.want) << c.opts.Op << " " << c.opts.Container;
  }
  auto no_opus = internal::PreviewArgs(
      bare, {.Op = "audio", .Container = "webm", .VideoCodec = "vp9"});
  ASSERT_NE(no_opus.error().As<NoEncoderError>(), nullptr);
  EXPECT_EQ(no_opus.error().As<NoEncoderError>()->Format, "opus");
  EXPECT_EQ(testing::Joined(
                internal::ProxyCodec(WithEncoders({"h264_videotoolbox"}), 5)),
            "-c:v h264_videotoolbox -b:v 5 -g 30 -prio_speed 1 -allow_sw 1");
}

TEST(ConvertArgsTest, TranscodeRemuxAndMux) {
  const Tool x264 = WithEncoders({"libx264"});
  EXPECT_EQ(
      testing::Joined(internal::TranscodeArgs(
          x264, {.Input = "/m/a.mkv", .NoAudio = true})),
      "-i file:/m/a.mkv -map 0:v:0 -vf scale=-2:min(720\\,ih),format=yuv420p "
      "-c:v libx264 -crf 20 -preset veryfast -an -sn -movflags +faststart "
      "-f mp4");
  EXPECT_EQ(testing::Joined(internal::TranscodeArgs(
                WithEncoders({}), {.Input = "/m/a.mkv", .MaxHeight = 480})),
            "-i file:/m/a.mkv -map 0:v:0 -map 0:a:0? -vf "
            "scale=-2:min(480\\,ih),format=yuv420p -c:v mpeg4 -q:v 3 -c:a aac "
            "-b:a 128k -sn -movflags +faststart -f mp4");
  EXPECT_EQ(testing::Joined(
                internal::RemuxArgs({.Input = "/m/a.mkv", .HEVC = true}, true)),
            "-i file:/m/a.mkv -map 0:v:0 -map 0:a:0? -sn -dn -c:v copy -tag:v "
            "hvc1 -c:a copy -movflags +faststart -f mp4");
  EXPECT_EQ(
      testing::Joined(internal::RemuxArgs({.Input = "/m/a.mkv"}, false)),
      "-i file:/m/a.mkv -map 0:v:0 -map 0:a:0? -sn -dn -c:v copy -c:a aac "
      "-b:a 128k -movflags +faststart -f mp4");

  MuxOptions mux{
      .Video = "/m/v.mp4",
      .KeepAudio = true,
      .Audio = {{.Path = "/m/en.m4a", .Language = "eng", .Title = "English"},
                {.Path = "/m/fr.m4a",
                 .Language = "fra",
                 .Default = true,
                 .Bitrate = 96000}},
      .Subtitles = {{.Path = "/m/en.srt", .Language = "eng", .Default = true}},
      .Output = "/m/out.mp4"};
  EXPECT_EQ(testing::Joined(internal::MuxArgs(x264, mux)),
            "-i file:/m/v.mp4 -i file:/m/en.m4a -i file:/m/fr.m4a -i "
            "file:/m/en.srt -map 0:v:0 -map 0:a:0? -map 1:a:0 -map 2:a:0 -map "
            "3:s:0 -vf format=yuv420p -c:v libx264 -crf 20 -preset veryfast "
            "-c:a aac -b:a 96k -c:s mov_text -disposition:a:0 0 "
            "-metadata:s:a:1 language=eng -metadata:s:a:1 title=English "
            "-disposition:a:1 0 -metadata:s:a:2 language=fra -disposition:a:2 "
            "default -metadata:s:s:0 language=eng -disposition:s:0 default "
            "-movflags +faststart -f mp4");
  EXPECT_EQ(
      testing::Joined(
          internal::MuxArgs(x264, {.Video = "/m/v.mp4",
                                   .CopyVideo = true,
                                   .Audio = {{.Path = "/m/a.wav"}}})),
      "-i file:/m/v.mp4 -i file:/m/a.wav -map 0:v:0 -map 1:a:0 -c:v copy "
      "-c:a aac -b:a 192k -disposition:a:0 0 -movflags +faststart -f mp4");
}

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_.FFmpeg = testing::kSystemFFmpeg;
    tool_.FFprobe = testing::kSystemFFprobe;
    tool_.encoders = {"libx264", "aac", "libopus"};
  }
  Probe ProbeOf(const std::string& path) {
    auto p = tool_.Probe(ctx_, path);
    EXPECT_TRUE(p.has_value()) << path << ": " << p.error().Message();
    return p.value_or(Probe{});
  }
  testutil::TempDir dir_;
  Tool tool_;
  core::Context ctx_ = core::Context::Background();
};

TEST_F(ConvertTest, PreviewRetagsHEVC) {
  ASSERT_EQ(
      MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1",
                 "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "libx265",
                 "-x265-params", "log-level=none", "-tag:v", "hev1", "-c:a",
                 "aac", "-shortest", "file:" + dir_.Join("hev1.mp4")}),
      "");
  ASSERT_EQ(ProbeOf(dir_.Join("hev1.mp4")).Video.at(0).Tag, "hev1");
  auto r = tool_.Preview(ctx_,
                         {.Input = dir_.Join("hev1.mp4"),
                          .Output = dir_.Join("copy/hvc1.mp4"),
                          .Op = "remux",
                          .Container = "mp4",
                          .VideoCodec = "hevc",
                          .AudioCodec = "aac",
                          .Duration = 1},
                         nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  Probe p = ProbeOf(dir_.Join("copy/hvc1.mp4"));
  ASSERT_EQ(p.Video.size(), 1u);
  EXPECT_EQ(p.Video[0].Tag, "hvc1");
  ASSERT_EQ(p.Audio.size(), 1u);
}

TEST_F(ConvertTest, FragmentedPreviewIsWrittenInPlace) {
  ASSERT_EQ(testing::MakeClip(dir_.Join("clip.mp4")), "");
  std::vector<double> seen;
  auto r = tool_.Preview(ctx_,
                         {.Input = dir_.Join("clip.mp4"),
                          .Output = dir_.Join("live.mp4"),
                          .Op = "transcode",
                          .Container = "mp4",
                          .VideoCodec = "h264",
                          .MaxHeight = 120,
                          .Fragmented = true,
                          .Duration = 1},
                         [&](double f) { seen.push_back(f); });
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0);
  Probe p = ProbeOf(dir_.Join("live.mp4"));
  ASSERT_EQ(p.Video.size(), 1u);
  EXPECT_EQ(p.Video[0].Height, 120);
  EXPECT_EQ(p.Video[0].Width, 160);
}

TEST_F(ConvertTest, RemuxEncodesSoundMP4CannotHold) {
  ASSERT_EQ(
      MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1",
                 "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "libx264",
                 "-c:a", "pcm_s16le", "-shortest",
                 "file:" + dir_.Join("pcm.mkv")}),
      "");
  auto r = tool_.Remux(ctx_,
                       {.Input = dir_.Join("pcm.mkv"),
                        .Output = dir_.Join("pcm.mp4"),
                        .Duration = 1},
                       nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  Probe p = ProbeOf(dir_.Join("pcm.mp4"));
  ASSERT_EQ(p.Audio.size(), 1u);
  EXPECT_EQ(p.Audio[0].Codec, "aac");
  EXPECT_EQ(p.Video.at(0).Codec, "h264");
}

TEST_F(ConvertTest, RemuxCancelledIsNotTriedAgain) {
  Tool stand_in;
  stand_in.FFmpeg = dir_.Join("ffmpeg");
  testing::WriteScript(stand_in.FFmpeg,
                       "echo run >> " + dir_.Join("runs") +
                           "; echo out_time_us=100000; exec sleep 60\n");
  auto [ctx, cancel] = core::WithCancel(ctx_);
  auto r = stand_in.Remux(
      ctx, {.Input = "in.mkv", .Output = dir_.Join("out.mp4"), .Duration = 1},
      [cancel = cancel](double) { cancel(); });
  EXPECT_TRUE(core::Is(r.error(), core::ErrCancelled));
  EXPECT_EQ(testutil::ReadFile(dir_.Join("runs")), "run\n");
}

TEST_F(ConvertTest, MuxAddsSoundAndSubtitles) {
  // The main video has sound of its own, kept beside the added voice.
  ASSERT_EQ(
      MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1",
                 "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "libx264",
                 "-c:a", "aac", "-shortest", "file:" + dir_.Join("clip.mp4")}),
      "");
  ASSERT_EQ(MakeMedia({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac",
                       "file:" + dir_.Join("voice.m4a")}),
            "");
  testutil::WriteFile(dir_.Join("subs.srt"),
                      "1\n00:00:00,000 --> 00:00:00,900\nHello\n\n");
  auto r = tool_.Mux(ctx_,
                     {.Video = dir_.Join("clip.mp4"),
                      .KeepAudio = true,
                      .CopyVideo = true,
                      .Audio = {{.Path = dir_.Join("voice.m4a"),
                                 .Language = "eng",
                                 .Default = true}},
                      .Subtitles = {{.Path = dir_.Join("subs.srt")}},
                      .Output = dir_.Join("joined.mp4"),
                      .Duration = 1},
                     nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  Probe p = ProbeOf(dir_.Join("joined.mp4"));
  ASSERT_EQ(p.Video.size(), 1u);
  ASSERT_EQ(p.Audio.size(), 2u);
  EXPECT_EQ(p.Audio[0].Language, "und");
  EXPECT_EQ(p.Audio[1].Language, "eng");
}

TEST_F(ConvertTest, NeedAnFFmpeg) {
  Tool none;
  EXPECT_TRUE(core::Is(none.Preview(ctx_, {}, nullptr).error(), ErrNotSetUp));
  EXPECT_TRUE(core::Is(none.Transcode(ctx_, {}, nullptr).error(), ErrNotSetUp));
  EXPECT_TRUE(core::Is(none.Remux(ctx_, {}, nullptr).error(), ErrNotSetUp));
  EXPECT_TRUE(core::Is(none.Mux(ctx_, {}, nullptr).error(), ErrNotSetUp));
}

}  // namespace
}  // namespace lumbra::ffmpeg
