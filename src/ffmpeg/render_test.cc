#include "ffmpeg/render.h"

#include <gtest/gtest.h>

#include "ffmpeg/test_util.h"

namespace lumbra::ffmpeg {
namespace {

using testing::Joined;

TEST(RenderTest, OutputSize) {
  struct Case {
    int w, h;
    const char* target;
    int want_w, want_h;
  };
  const Case kCases[] = {
      {1920, 1080, "720", 1280, 720},  // landscape
      {1080, 1920, "720", 720, 1280},  // portrait
      {1280, 720, "1080", 1280, 720},  // never enlarged
      {1280, 720, "720", 1280, 720},   // not below the short side
      {1919, 1079, "", 1918, 1078},    // kept, made even
      {1919, 1079, "abc", 1918, 1078}, {1920, 1080, "-5", 1920, 1080},
      {0, 0, "720", 1280, 720},       // unknown source: 1920 × 1080
      {1000, 1000, "481", 482, 482},  // square; 240.5 rounds away from 0
      {1440, 1080, "480", 640, 480},
  };
  for (const auto& c : kCases) {
    auto [w, h] = OutputSize(c.w, c.h, c.target);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " " << c.target;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " " << c.target;
  }
}

TEST(RenderTest, ParseAspect) {
  EXPECT_EQ(ParseAspect(" 4 : 3 "), std::make_pair(4, 3));
  EXPECT_EQ(ParseAspect("16:9"), std::make_pair(16, 9));
  for (const char* bad : {"0:3", "4:0", "four:3", "4", "", "4:3:2", "-4:3"}) {
    EXPECT_FALSE(ParseAspect(bad).has_value()) << bad;
  }
}

TEST(RenderTest, TargetBitrate) {
  // Factor 0.956 at 60 s: 0.956 × 8 × 10 MB ÷ 60 − 128 kbit/s.
  EXPECT_EQ(TargetBitrate(10'000'000, 128'000, 60), 1'146'666);
  EXPECT_EQ(TargetBitrate(1000, 128'000, 60), 100'000);  // the floor
  EXPECT_EQ(TargetBitrate(10'000'000, 0, 0), 0);
  EXPECT_EQ(TargetBitrate(10'000'000, 0, -3), 0);
  // From five minutes on the factor stays 0.98.
  EXPECT_EQ(TargetBitrate(50'000'000, 128'000, 600), 525'333);
}

TEST(RenderTest, MP4Family) {
  MediaInfo info;
  for (const char* f : {"mov,mp4,m4a,3gp,3g2,mj2", "mp4", "ismv,mp4"}) {
    info.Format = f;
    EXPECT_TRUE(info.MP4Family()) << f;
  }
  for (const char* f : {"matroska,webm", "avi", ""}) {
    info.Format = f;
    EXPECT_FALSE(info.MP4Family()) << f;
  }
}

TEST(RenderTest, InfoOfSwapsRotatedSides) {
  Probe p;
  p.Format = "mov,mp4";
  p.Duration = 12.5;
  Stream v;
  v.Codec = "h264";
  v.Width = 320;
  v.Height = 240;
  v.FPS = 30;
  v.Rotation = 90;
  v.HDR = "hlg";
  p.Video.push_back(v);
  Stream a;
  a.Codec = "aac";
  p.Audio.push_back(a);
  MediaInfo info = InfoOf(p);
  EXPECT_EQ(info.Width, 240);
  EXPECT_EQ(info.Height, 320);
  EXPECT_TRUE(info.HDR);
  EXPECT_EQ(info.VideoCodec, "h264");
  EXPECT_EQ(info.AudioCodec, "aac");
  EXPECT_EQ(info.Duration, 12.5);

  p.Video[0].Rotation = 180;
  p.Video[0].HDR = "";
  info = InfoOf(p);
  EXPECT_EQ(info.Width, 320);
  EXPECT_FALSE(info.HDR);
  EXPECT_TRUE(InfoOf(Probe{}).VideoCodec.empty());
}

TEST(RenderTest, AudioArgs) {
  const std::string in = "file:/v/-a.mp4";
  struct Case {
    const char* format;
    bool normalise;
    std::string tail;
  };
  const Case kCases[] = {
      {"mp3", false, "-c:a libmp3lame -q:a 2 -f mp3"},
      {"wav", false, "-c:a pcm_s16le -f wav"},
      {"flac", false, "-c:a flac -f flac"},
      {"opus", false, "-c:a libopus -b:a 128k -f opus"},
      {"m4a", false, "-c:a copy -f ipod"},
      {"", false, "-c:a copy -f ipod"},
      {"m4a", true,
       "-af loudnorm=I=-16:TP=-1.5:LRA=11 -ar 48000 -c:a aac -b:a 192k -f "
       "ipod"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Joined(AudioArgs("/v/-a.mp4", c.format, c.normalise)),
              "-threads 4 -i " + in + " -map 0:a:0 -vn " + c.tail)
        << c.format;
  }
}

TEST(RenderTest, QualityBitsAndSeconds) {
  EXPECT_EQ(QualityBits("high"), 0.13);
  EXPECT_EQ(QualityBits("medium"), 0.078);
  EXPECT_EQ(QualityBits("small"), 0.045);
  EXPECT_FALSE(QualityBits("tiny").has_value());
  EXPECT_EQ(Seconds3(5), "5.000");
  EXPECT_EQ(Seconds3(44.9999), "45.000");
}

}  // namespace
}  // namespace lumbra::ffmpeg
