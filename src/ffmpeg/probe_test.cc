#include "ffmpeg/probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/context.h"
#include "ffmpeg/run.h"
#include "ffmpeg/test_util.h"
#include "ffmpeg/tool.h"
#include "testutil/testutil.h"

namespace lumbra::ffmpeg {
namespace {

using testing::MakeMedia;

TEST(ParseProbeTest, RotationOfPictureStreams) {
  struct Case {
    std::string stream;
    int rotation;
  };
  const Case kCases[] = {
      {R"("side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}])",
       90},
      {R"("side_data_list":[{"side_data_type":"Display Matrix","rotation":90}])",
       270},
      {R"("side_data_list":[{"side_data_type":"Display Matrix","rotation":180}])",
       180},
      {R"("side_data_list":[{"side_data_type":"Display Matrix","rotation":-45}])",
       90},
      {R"("tags":{"rotate":"90"})", 90},
      {R"("tags":{"rotate":"-90"})", 270},
      {R"("tags":{"rotate":"x"})", 0},
      // The display matrix wins over the tag.
      {R"("tags":{"rotate":"90"},"side_data_list":[{"side_data_type":"Other"},)"
       R"({"side_data_type":"Display Matrix","rotation":0}])",
       0},
      {R"("width":4)", 0},
  };
  for (const auto& c : kCases) {
    auto p =
        ParseProbe(R"({"streams":[{"codec_type":"video",)" + c.stream + "}]}");
    ASSERT_TRUE(p.has_value()) << c.stream;
    ASSERT_EQ(p->Video.size(), 1u);
    EXPECT_EQ(p->Video[0].Rotation, c.rotation) << c.stream;
  }
}

TEST(ParseProbeTest, ReadsTheFieldsItKnows) {
  auto p = ParseProbe(R"({
    "format": {"format_name": "mov,mp4,m4a,3gp,3g2,mj2", "bit_rate": "abc",
               "tags": {"TITLE": "A Title", "Artist": "Someone", "n": 5}},
    "streams": [
      {"codec_type": "data", "duration": "12.5"},
      {"codec_type": "video", "codec_name": "hevc", "codec_tag_string": "hev1", "width": 1920,
       "height": 1080, "avg_frame_rate": "30000/1001", "color_transfer": "smpte2084",
       "color_primaries": "unknown", "profile": "Main 10", "pix_fmt": "yuv420p10le",
       "bits_per_raw_sample": "10", "bit_rate": "9000000"},
      {"codec_type": "video", "codec_name": "mjpeg", "disposition": {"attached_pic": 1}},
      {"codec_type": "audio", "codec_name": "pcm_s24le", "sample_rate": "48000", "channels": 2,
       "bits_per_sample": 24, "tags": {"language": "eng"}},
      {"codec_type": "audio", "codec_name": "aac", "bits_per_raw_sample": "16",
       "sample_rate": "x", "avg_frame_rate": "0/0"},
      {"codec_type": "subtitle", "codec_name": "mov_text"}
    ]})");
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  EXPECT_EQ(p->Format, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(p->Duration, 12.5);  // from the first stream that has one
  EXPECT_EQ(p->BitRate, 0);
  EXPECT_EQ(p->Tags, (std::map<std::string, std::string>{
                         {"artist", "Someone"}, {"title", "A Title"}}));
  ASSERT_EQ(p->Video.size(), 1u);
  const Stream& v = p->Video[0];
  EXPECT_EQ(v.Codec, "hevc");
  EXPECT_EQ(v.Tag, "hev1");
  EXPECT_EQ(v.Width, 1920);
  EXPECT_NEAR(v.FPS, 29.97, 0.001);
  EXPECT_EQ(v.HDR, "pq");
  EXPECT_EQ(v.Transfer, "smpte2084");
  EXPECT_EQ(v.Primaries, "");
  EXPECT_EQ(v.Profile, "Main 10");
  EXPECT_EQ(v.PixFmt, "yuv420p10le");
  EXPECT_EQ(v.Bits, 0);
  EXPECT_EQ(v.BitRate, 9000000);
  ASSERT_EQ(p->Audio.size(), 2u);
  EXPECT_EQ(p->Audio[0].Bits, 24);
  EXPECT_EQ(p->Audio[0].SampleRate, 48000);
  EXPECT_EQ(p->Audio[0].Channels, 2);
  EXPECT_EQ(p->Audio[0].Language, "eng");
  EXPECT_EQ(p->Audio[1].Bits, 0);
  EXPECT_EQ(p->Audio[1].SampleRate, 0);
  EXPECT_EQ(p->Audio[1].FPS, 0);
}

TEST(ParseProbeTest, HDRKindsAndBadAnswers) {
  auto hlg = ParseProbe(
      R"({"streams":[{"codec_type":"video","color_transfer":"arib-std-b67"}],
                            "format":{"duration":"3.5"}})");
  ASSERT_TRUE(hlg.has_value());
  EXPECT_EQ(hlg->Video[0].HDR, "hlg");
  EXPECT_EQ(hlg->Duration, 3.5);
  EXPECT_TRUE(hlg->Tags.empty());

  for (const char* bad : {"", "not json", "[1,2]"}) {
    auto p = ParseProbe(bad);
    ASSERT_FALSE(p.has_value()) << bad;
    EXPECT_TRUE(p.error().Message().starts_with("ffprobe: "))
        << p.error().Message();
  }
}

TEST(ProbeTest, ARotatedClip) {
  testutil::TempDir dir;
  ASSERT_EQ(testing::MakeClip(dir.Join("plain.mp4")), "");
  ASSERT_EQ(MakeMedia({"-i", "file:" + dir.Join("plain.mp4"), "-c", "copy",
                       "-metadata:s:v:0", "rotate=270",
                       "file:" + dir.Join("rotated.mp4")}),
            "");
  auto p = testing::SystemTool().Probe(core::Context::Background(),
                                       dir.Join("rotated.mp4"));
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  EXPECT_EQ(p->Format, "mov,mp4,m4a,3gp,3g2,mj2");
  ASSERT_EQ(p->Video.size(), 1u);
  EXPECT_EQ(p->Video[0].Codec, "h264");
  EXPECT_EQ(p->Video[0].Width, 320);
  EXPECT_EQ(p->Video[0].Height, 240);
  EXPECT_EQ(p->Video[0].Rotation, 90);
  EXPECT_NEAR(p->Video[0].FPS, 10, 0.01);
  EXPECT_NEAR(p->Duration, 1, 0.05);
  EXPECT_TRUE(p->Audio.empty());
}

TEST(ProbeTest, AnMP3WithACoverHasNoVideo) {
  testutil::TempDir dir;
  ASSERT_EQ(MakeMedia({"-f",
                       "lavfi",
                       "-i",
                       "sine=duration=1",
                       "-f",
                       "lavfi",
                       "-i",
                       "color=red:size=64x64:duration=1",
                       "-map",
                       "0:a",
                       "-map",
                       "1:v",
                       "-frames:v",
                       "1",
                       "-c:a",
                       "libmp3lame",
                       "-c:v",
                       "mjpeg",
                       "-disposition:v",
                       "attached_pic",
                       "-id3v2_version",
                       "3",
                       "-metadata",
                       "TITLE=Tone",
                       "file:" + dir.Join("tone.mp3")}),
            "");
  auto p = testing::SystemTool().Probe(core::Context::Background(),
                                       dir.Join("tone.mp3"));
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  ASSERT_EQ(p->Audio.size(), 1u);
  EXPECT_EQ(p->Audio[0].Codec, "mp3");
  EXPECT_TRUE(p->Video.empty());
  EXPECT_EQ(p->Tags["title"], "Tone");
}

TEST(ProbeTest, NamesThatLookLikeOptionsOrProtocolsAreFiles) {
  testutil::TempDir dir;
  ASSERT_EQ(testing::MakeClip(dir.Join("clip.mp4")), "");
  for (const std::string name :
       {"-x.mp4", "concat:a.mp4|b.mp4", "-show_entries"}) {
    std::filesystem::copy_file(dir.Join("clip.mp4"), dir.Join(name));
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    auto p = testing::SystemTool().Probe(core::Context::Background(), name);
    std::filesystem::current_path(old);
    ASSERT_TRUE(p.has_value()) << name << ": " << p.error().Message();
    ASSERT_EQ(p->Video.size(), 1u) << name;
    EXPECT_EQ(p->Video[0].Width, 320) << name;
  }
}

TEST(ProbeTest, Failures) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.Join("notes.mp4"), "plain text, no media");
  auto bad = testing::SystemTool().Probe(core::Context::Background(),
                                         dir.Join("notes.mp4"));
  ASSERT_FALSE(bad.has_value());
  const RunError* run = bad.error().As<RunError>();
  ASSERT_NE(run, nullptr);
  EXPECT_NE(run->Tail.find("Invalid data"), std::string::npos) << run->Tail;

  EXPECT_TRUE(core::Is(Tool{}.Probe(core::Context::Background(), "x").error(),
                       ErrNotSetUp));
  Tool no_probe;
  no_probe.FFmpeg = testing::kSystemFFmpeg;
  EXPECT_EQ(no_probe.Probe(core::Context::Background(), "x").error().Message(),
            "ffprobe is missing beside ffmpeg");

  // An answer past its cap fails rather than filling memory.
  Tool chatty = testing::SystemTool();
  chatty.FFprobe = dir.Join("ffprobe");
  testing::WriteScript(chatty.FFprobe, "head -c 20000000 /dev/zero\n");
  auto big = chatty.Probe(core::Context::Background(), dir.Join("notes.mp4"));
  ASSERT_FALSE(big.has_value());
  EXPECT_NE(big.error().Message().find("output too large"), std::string::npos)
      << big.error().Message();
}

}  // namespace
}  // namespace lumbra::ffmpeg
