#include "ffmpeg/peaks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "ffmpeg/run.h"
#include "ffmpeg/test_util.h"
#include "ffmpeg/tool.h"
#include "testutil/testutil.h"

namespace lumbra::ffmpeg {
namespace {

using namespace std::string_literals;

std::string LE(uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

// A mono 16-bit WAV stream of samples, with an odd-sized chunk before the
// data (skipped with its pad byte).
std::string Wav(const std::vector<int16_t>& samples) {
  std::string fmt = "fmt " + LE(16, 4) + LE(1, 2) + LE(1, 2) + LE(8000, 4) +
                    LE(16000, 4) + LE(2, 2) + LE(16, 2);
  std::string list = "LIST" + LE(3, 4) + "abc" + std::string(1, '\0');
  std::string data = "data" + LE(0xFFFFFFFF, 4);  // streams give no size
  for (int16_t s : samples) data += LE(static_cast<uint16_t>(s), 2);
  return "RIFF" + LE(0, 4) + "WAVE" + fmt + list + data;
}

// 8000 samples whose bucket b (80 samples) peaks at b - 50 and sinks to
// -(b - 50) high bytes.
std::vector<int16_t> Ramp() {
  std::vector<int16_t> s(8000);
  for (int i = 0; i < 8000; ++i) {
    int b = i / 80;
    int high = (i % 2 == 0) ? b - 50 : -(b - 50);
    s[i] = static_cast<int16_t>(high * 256);
  }
  return s;
}

TEST(FoldPeaksTest, BucketsSharedOutOverThePoints) {
  std::string wav = Wav(Ramp());
  // One second: 100 buckets of 10 ms.
  auto hundred = FoldPeaks(wav, 8000, 100);
  ASSERT_TRUE(hundred.has_value());
  EXPECT_EQ(hundred->Duration, 1.0);
  EXPECT_EQ(hundred->Max[0], 50);
  EXPECT_EQ(hundred->Min[0], -50);
  EXPECT_EQ(hundred->Max[99], 49);
  EXPECT_EQ(hundred->Min[99], -49);

  // 50 points cover two buckets each.
  auto fifty = FoldPeaks(wav, 8000, 50);
  ASSERT_TRUE(fifty.has_value());
  ASSERT_EQ(fifty->Max.size(), 50u);
  for (int m = 0; m < 50; ++m) {
    int8_t want = static_cast<int8_t>(
        std::max(std::abs(2 * m - 50), std::abs(2 * m + 1 - 50)));
    EXPECT_EQ(fifty->Max[m], want) << m;
    EXPECT_EQ(fifty->Min[m], -want) << m;
  }

  // 200 points repeat each bucket twice.
  auto two_hundred = FoldPeaks(wav, 8000, 200);
  ASSERT_TRUE(two_hundred.has_value());
  for (int m = 0; m < 200; ++m) {
    EXPECT_EQ(two_hundred->Max[m], hundred->Max[m / 2]) << m;
  }

  // Fed a byte at a time, the stream folds alike.
  PeakFolder folder(8000, 100);
  for (char c : wav) folder.Feed(std::string_view(&c, 1));
  auto bytewise = folder.Finish();
  ASSERT_TRUE(bytewise.has_value());
  EXPECT_EQ(bytewise->Max, hundred->Max);
  EXPECT_EQ(bytewise->Min, hundred->Min);
}

TEST(FoldPeaksTest, SilenceShortStreamsAndOtherBytes) {
  auto silence = FoldPeaks(Wav(std::vector<int16_t>(4000, 0)), 8000, 10);
  ASSERT_TRUE(silence.has_value());
  EXPECT_EQ(silence->Min, std::vector<int8_t>(10, 0));
  EXPECT_EQ(silence->Max, std::vector<int8_t>(10, 0));
  EXPECT_EQ(silence->Duration, 0.5);

  // The samples' high bytes, a last partial bucket, a lone last byte.
  auto few = FoldPeaks(Wav({-32768, 32767, 255, -1}) + "x", 8000, 1);
  ASSERT_TRUE(few.has_value());
  EXPECT_EQ(few->Min, std::vector<int8_t>{-128});
  EXPECT_EQ(few->Max, std::vector<int8_t>{127});
  EXPECT_EQ(few->Duration, 4.0 / 8000);

  struct Case {
    std::string name;
    std::string data;
    std::string error;
  };
  const Case kCases[] = {
      {"nothing", "", "ffmpeg: no samples"},
      {"short header", "RIFF", "ffmpeg: no samples"},
      {"no data chunk", Wav({}).substr(0, 12 + 24), "ffmpeg: no samples"},
      {"no samples", Wav({}), "ffmpeg: no samples"},
      {"not WAV", "RIFF\0\0\0\0AVI LIST"s, "ffmpeg: not a WAV stream"},
      {"not RIFF", "ID3\3\0\0\0\0\0\0\0\0\0\0\0\0"s,
       "ffmpeg: not a WAV stream"},
  };
  for (const auto& c : kCases) {
    auto r = FoldPeaks(c.data, 8000, 10);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().Message(), c.error) << c.name;
  }
  EXPECT_EQ(FoldPeaks(Wav({1}), 8000, 0).error().Message(), "ffmpeg: 0 peaks");
}

TEST(PeaksTest, OfRealFiles) {
  testutil::TempDir dir;
  ASSERT_EQ(
      testing::MakeMedia({"-f", "lavfi", "-i",
                          "sine=frequency=440:duration=1:sample_rate=44100",
                          "-c:a", "aac", "file:" + dir.Join("tone.m4a")}),
      "");
  ASSERT_EQ(testing::MakeClip(dir.Join("silent-film.mp4")), "");
  testutil::WriteFile(dir.Join("notes.txt"), "no media here");
  Tool tool;
  tool.FFmpeg = testing::kSystemFFmpeg;
  auto ctx = core::Context::Background();

  auto tone = tool.Peaks(ctx, dir.Join("tone.m4a"), 100);
  ASSERT_TRUE(tone.has_value()) << tone.error().Message();
  EXPECT_NEAR(tone->Duration, 1.0, 0.05);
  ASSERT_EQ(tone->Max.size(), 100u);
  // The generated sine peaks at an eighth of full scale: high bytes near 16.
  EXPECT_GE(tone->Max[50], 14);
  EXPECT_LE(tone->Min[50], -14);

  auto film = tool.Peaks(ctx, dir.Join("silent-film.mp4"), 100);
  EXPECT_TRUE(core::Is(film.error(), ErrNoAudio)) << film.error().Message();

  // A failed run that gave no samples has no sound to show.
  auto notes = tool.Peaks(ctx, dir.Join("notes.txt"), 100);
  EXPECT_TRUE(core::Is(notes.error(), ErrNoAudio)) << notes.error().Message();

  // A failed run that gave other bytes is a failure of ffmpeg; a run that
  // succeeds with other bytes is not WAV.
  Tool odd;
  odd.FFmpeg = dir.Join("ffmpeg");
  testing::WriteScript(odd.FFmpeg,
                       "echo 'not a wave at all'; echo boom >&2; exit 1\n");
  EXPECT_EQ(odd.Peaks(ctx, "x", 10).error().Message(), "ffmpeg: boom");
  testing::WriteScript(odd.FFmpeg, "echo 'not a wave at all'\n");
  EXPECT_EQ(odd.Peaks(ctx, "x", 10).error().Message(),
            "ffmpeg: not a WAV stream");
  testing::WriteScript(odd.FFmpeg,
                       "echo junk; echo \"Stream map '0:a:0' matches no "
                       "streams.\" >&2; exit 1\n");
  EXPECT_TRUE(core::Is(odd.Peaks(ctx, "x", 10).error(), ErrNoAudio));

  EXPECT_TRUE(core::Is(Tool{}.Peaks(ctx, "x", 10).error(), ErrNotSetUp));
  EXPECT_EQ(tool.Peaks(ctx, "x", -1).error().Message(), "ffmpeg: -1 peaks");
}

}  // namespace
}  // namespace lumbra::ffmpeg
