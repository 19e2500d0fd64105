#include "media/plan.h"

#include <gtest/gtest.h>

#include <string>

#include "media/meta.h"

namespace lumbra::media {
namespace {

constexpr char kMP4[] = "mov,mp4,m4a,3gp,3g2,mj2";

Meta Streams(std::string container, std::string video, std::string audio,
             std::string tag = "") {
  Meta m;
  m.Container = std::move(container);
  if (!video.empty()) m.Video = media::Video{.Codec = video, .Tag = tag};
  if (!audio.empty()) m.Audio = media::Audio{.Codec = audio};
  return m;
}

TEST(PlanForTest, Rules) {
  struct Case {
    std::string ext;
    bool hw_av1;
    Meta meta;
    std::string action, container, why;
  };
  const Case kCases[] = {
      {"mp4", false, Streams(kMP4, "h264", "aac"), "direct", "",
       "MP4/MOV with h264"},
      {"mp4", false, Streams(kMP4, "hevc", "aac", "hev1"), "remux", "mp4",
       "HEVC tagged hev1: tagged hvc1"},
      {"mp4", false, Streams(kMP4, "hevc", "pcm_f32be", "hev1"), "remux", "mp4",
       "HEVC tagged hev1: tagged hvc1"},
      {"mp4", false, Streams(kMP4, "hevc", "opus", "hev1"), "audio", "mp4",
       "hevc kept, opus → AAC"},
      {"mp4", false, Streams(kMP4, "hevc", "aac", "hvc1"), "direct", "",
       "MP4/MOV with hevc"},
      {"mov", false, Streams(kMP4, "prores", "pcm_s24le"), "direct", "",
       "MP4/MOV with prores"},
      {"mov", false, Streams(kMP4, "prores", "pcm_s32le"), "audio", "mov",
       "prores kept, pcm_s32le → AAC"},
      {"mp4", false, Streams(kMP4, "av1", "aac"), "transcode", "mp4",
       "av1 is not played by WebKit: H.264 proxy"},
      {"mp4", true, Streams(kMP4, "av1", "aac"), "direct", "",
       "MP4/MOV with av1"},
      {"webm", false, Streams("matroska,webm", "vp9", "opus"), "direct", "",
       "WebM with vp9"},
      {"mkv", false, Streams("matroska,webm", "vp9", "opus"), "remux", "webm",
       "vp9 in matroska,webm: copied into WebM"},
      {"mkv", false, Streams("matroska,webm", "vp8", "aac"), "audio", "webm",
       "vp8 kept, aac → Opus"},
      {"mkv", false, Streams("matroska,webm", "h264", "ac3"), "remux", "mp4",
       "h264 in matroska,webm: copied into MP4"},
      {"mkv", false, Streams("matroska,webm", "h264", "opus"), "audio", "mp4",
       "h264 kept, opus → AAC"},
      {"mkv", false, Streams("matroska,webm", "prores", "aac"), "remux", "mov",
       "ProRes in matroska,webm: copied into MOV"},
      {"mkv", false, Streams("matroska,webm", "prores", "opus"), "audio", "mov",
       "ProRes kept, opus → AAC"},
      {"ts", false, Streams("mpegts", "h264", "aac"), "remux", "mp4",
       "h264 in mpegts: copied into MP4"},
      {"ts", false, Streams("mpegts", "mpeg2video", "mp2"), "transcode", "mp4",
       "mpeg2video is not played by WebKit: H.264 proxy"},
      // MPEG files never take the WebM remux, whatever their streams.
      {"ts", false, Streams("mpegts", "vp9", "opus"), "transcode", "mp4",
       "vp9 is not played by WebKit: H.264 proxy"},
      // An MPEG extension overrides a container of the MP4 family.
      {"mpg", false, Streams(kMP4, "h264", "aac"), "remux", "mp4",
       "h264 in mov,mp4,m4a,3gp,3g2,mj2: copied into MP4"},
      {"mp4", false, Streams(kMP4, "h264", ""), "direct", "",
       "MP4/MOV with h264"},
      {"wav", false, Streams("wav", "", "pcm_s16le"), "direct", "",
       "the web view plays wav/pcm_s16le"},
      {"wav", false, Streams("wav", "", "pcm_s16be"), "remux", "m4a",
       "pcm_s16be in wav: copied into M4A"},
      {"ogg", false, Streams("ogg", "", "speex"), "transcode", "m4a",
       "speex: encoded as AAC"},
      {"mka", false, Streams("matroska,webm", "", "vorbis"), "remux", "webm",
       "vorbis in mka: copied into WebM"},
      {".MP3", false, Streams("mp3", "", "mp3"), "direct", "",
       "the web view plays mp3/mp3"},
      {"mp3", false, Streams("mp3", "", "mp3"), "direct", "",
       "the web view plays mp3/mp3"},
      {"mp4", false, Streams(kMP4, "", ""), "none", "",
       "no audio or video stream"},
  };
  for (const auto& c : kCases) {
    Plan p = PlanFor(c.ext, c.hw_av1, c.meta);
    std::string label = c.ext + " " + c.meta.Container;
    EXPECT_EQ(p.Action, c.action) << label << " " << p.Why;
    EXPECT_EQ(p.Container, c.container) << label;
    EXPECT_EQ(p.Why, c.why) << label;
    EXPECT_EQ(p.Video, c.meta.Video ? c.meta.Video->Codec : "") << label;
    EXPECT_EQ(p.Audio, c.meta.Audio ? c.meta.Audio->Codec : "") << label;
    EXPECT_FALSE(p.Forced);
    EXPECT_EQ(p.Error, 0);
  }
}

TEST(PlanTest, NeedsCopy) {
  struct Case {
    std::string_view action;
    bool copy;
  };
  const Case kCases[] = {{kDirect, false},
                         {kNone, false},
                         {kRemux, true},
                         {kAudioOnly, true},
                         {kTranscode, true}};
  for (const auto& c : kCases) {
    EXPECT_EQ(Plan{.Action = std::string(c.action)}.NeedsCopy(), c.copy)
        << c.action;
  }
}

TEST(StaleTest, OnlyForcedTranscodesWithoutACodeArePlannedAgain) {
  Plan forced{.Action = "transcode",
              .Container = "mp4",
              .Why = "did not play as direct: transcoded",
              .Video = "h264",
              .Audio = "aac",
              .Forced = true};
  auto [fresh, replaced] = Stale(forced, "mp4", Streams(kMP4, "h264", "aac"));
  EXPECT_TRUE(replaced);
  EXPECT_EQ(fresh.Action, "direct");
  EXPECT_FALSE(fresh.Forced);

  Plan with_code = forced;
  with_code.Error = 4;
  auto [kept, replaced2] =
      Stale(with_code, "mp4", Streams(kMP4, "h264", "aac"));
  EXPECT_FALSE(replaced2);
  EXPECT_EQ(kept, with_code);

  // The fresh plan keeps MP3 sound: not AAC, so the forced plan stays.
  auto [kept3, replaced3] = Stale(forced, "mp4", Streams(kMP4, "h264", "mp3"));
  EXPECT_FALSE(replaced3);
  EXPECT_EQ(kept3, forced);

  // A remux of HEVC is trusted again; an unforced plan is never touched.
  EXPECT_TRUE(
      Stale(forced, "mkv", Streams("matroska,webm", "hevc", "aac")).second);
  Plan unforced = forced;
  unforced.Forced = false;
  EXPECT_FALSE(Stale(unforced, "mp4", Streams(kMP4, "h264", "aac")).second);
  Plan forced_audio = forced;
  forced_audio.Action = "audio";
  EXPECT_FALSE(Stale(forced_audio, "mp4", Streams(kMP4, "h264", "aac")).second);
}

}  // namespace
}  // namespace lumbra::media
