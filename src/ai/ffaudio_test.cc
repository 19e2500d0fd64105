#include "ai/ffaudio.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include "core/fd.h"
#include "dsp/wav/wav.h"
#include "ffmpeg/test_util.h"
#include "ffmpeg/tool.h"
#include "testutil/testutil.h"

namespace lumbra::ai {
namespace {

const core::Context kCtx = core::Context::Background();
using ffmpeg::testing::kSystemFFmpeg;
using ffmpeg::testing::MakeMedia;

TEST(FFAudioTest, WritesMono16kWav) {
  testutil::TempDir tmp;
  std::string src = tmp.Join("tone.m4a");
  ASSERT_EQ(MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                       "-ac", "2", "file:" + src}),
            "");
  auto out = FFAudio(kCtx, kSystemFFmpeg, src, tmp.Path());
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(*out, tmp.Join("sound.wav"));
  core::UniqueFD fd(::open(out->c_str(), O_RDONLY));
  auto r = dsp::wav::Reader::New(std::make_unique<dsp::wav::FDSource>(fd.get()));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ((*r)->format(), (dsp::wav::Format{16000, 1, dsp::wav::Encoding::kPCM16}));
  EXPECT_NEAR(double((*r)->Frames()), 16000, 1600);
}

TEST(FFAudioTest, VideoWithoutSound) {
  testutil::TempDir tmp;
  std::string src = tmp.Join("silent.mp4");
  ASSERT_EQ(ffmpeg::testing::MakeClip(src), "");
  auto out = FFAudio(kCtx, kSystemFFmpeg, src, tmp.Path());
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().Is(ffmpeg::ErrNoAudio));
  EXPECT_EQ(out.error().Message(), "ffmpeg: no audio stream in silent.mp4");
}

TEST(FFAudioTest, OtherFailuresCarryFFmpegsWords) {
  testutil::TempDir tmp;
  testutil::WriteFile(tmp.Join("junk.mp4"), "not a movie");
  auto out = FFAudio(kCtx, kSystemFFmpeg, tmp.Join("junk.mp4"), tmp.Path());
  ASSERT_FALSE(out.has_value());
  EXPECT_FALSE(out.error().Is(ffmpeg::ErrNoAudio));
  EXPECT_TRUE(out.error().Message().starts_with("ffmpeg: ")) << out.error().Message();
}

}  // namespace
}  // namespace lumbra::ai
