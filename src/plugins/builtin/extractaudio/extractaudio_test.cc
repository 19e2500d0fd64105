#include "plugins/builtin/extractaudio/extractaudio.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ffmpeg/probe.h"
#include "ffmpeg/test_util.h"
#include "plugins/api/env.h"
#include "plugins/api/test_util.h"

namespace lumbra::plugins::builtin::extractaudio {
namespace {

using ffmpeg::testing::Joined;

const core::Context& kCtx = core::Context::Background();

TEST(StretchTest, Table) {
  struct Case {
    const char* name;
    api::Values values;
    double duration;
    double start, end;
  };
  const Case kCases[] = {
      {"nothing set", {}, 90, 0, 90},
      {"both set", api::Values().Set("start", 30.0).Set("end", 75.0), 90, 30,
       75},
      {"end past the duration", api::Values().Set("end", 120.0), 90, 0, 90},
      {"end of 0", api::Values().Set("start", 10.0).Set("end", 0.0), 90, 10,
       90},
      {"end unreadable", api::Values().Set("end", "soon"), 90, 0, 90},
      {"end as text", api::Values().Set("end", " 40 "), 90, 0, 40},
      {"start at the end", api::Values().Set("start", 40.0).Set("end", 40.0),
       90, 0, 40},
      {"start past the end", api::Values().Set("start", 50.0).Set("end", 40.0),
       90, 0, 40},
      {"negative start", api::Values().Set("start", -5.0), 90, 0, 90},
      // Unknown duration: a start past the end still becomes 0.
      {"no duration", api::Values().Set("start", 30.0), 0, 0, 0},
      {"no duration, end set", api::Values().Set("start", 5.0).Set("end", 8.0),
       0, 5, 8},
  };
  for (const auto& c : kCases) {
    auto [start, end] = Stretch(c.values, c.duration);
    EXPECT_EQ(start, c.start) << c.name;
    EXPECT_EQ(end, c.end) << c.name;
  }
}

TEST(TrimTest, Table) {
  const std::vector<std::string> args = {"-threads", "4", "-i", "file:/a",
                                         "-vn"};
  struct Case {
    double start, end, duration;
    std::string want;
  };
  const Case kCases[] = {
      {0, 90, 90, "-threads 4 -i file:/a -vn"},
      {0, 0, 90, "-threads 4 -i file:/a -vn"},
      {0, 120, 90, "-threads 4 -i file:/a -vn"},
      {30, 75, 90, "-threads 4 -ss 30.000 -t 45.000 -i file:/a -vn"},
      {0, 60, 90, "-threads 4 -t 60.000 -i file:/a -vn"},
      {30, 90, 90, "-threads 4 -ss 30.000 -t 60.000 -i file:/a -vn"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Joined(Trim(args, c.start, c.end, c.duration)), c.want)
        << c.start << "-" << c.end;
  }
  EXPECT_EQ(Joined(Trim({"-vn"}, 30, 75, 90)), "-vn");
  // The caller's list stays as it was.
  EXPECT_EQ(args.size(), 5u);
}

class ExtractAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = api::NewEnv(plugin_.Manifest(), api::testing::SystemServices());
  }

  api::Run RunOf(const std::string& video, api::Values values) {
    library::Item item{.Kind = "video", .Name = "Concert: take/2"};
    auto run = api::testing::OneInput(env_.get(), item, video, dir_.Path());
    run.Params = std::move(values);
    return run;
  }

  Plugin plugin_;
  testutil::TempDir dir_;
  std::unique_ptr<api::Env> env_;
};

TEST_F(ExtractAudioTest, AStretchOfTheSound) {
  std::string video = dir_.Join("in.mp4");
  ASSERT_EQ(api::testing::MakeVideo(video, 90, true), "");
  auto run = RunOf(
      video,
      api::Values().Set("start", 30.0).Set("end", 75.0).Set("format", "m4a"));
  double last = 0;
  run.Progress = [&](double f) { last = f; };
  auto r = plugin_.Run(kCtx, run);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Files.size(), 1u);
  const auto& f = r->Files[0];
  EXPECT_EQ(f.Path, dir_.Join("Concert- take-2 0.30–1.15.m4a"));
  EXPECT_EQ(f.Duration, 45);
  EXPECT_EQ(last, 1);
  auto probe = ffmpeg::testing::SystemTool().Probe(kCtx, f.Path);
  ASSERT_TRUE(probe) << probe.error().Message();
  EXPECT_NEAR(probe->Duration, 45, 0.2);
  ASSERT_EQ(probe->Audio.size(), 1u);
  EXPECT_EQ(probe->Audio[0].Codec, "aac");
  EXPECT_TRUE(probe->Video.empty());

  // The whole sound, as WAV, is named by the stem alone.
  auto whole =
      plugin_.Run(kCtx, RunOf(video, api::Values().Set("format", "wav")));
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(whole->Files[0].Path, dir_.Join("Concert- take-2.wav"));
  EXPECT_NEAR(whole->Files[0].Duration, 90, 0.2);
}

TEST_F(ExtractAudioTest, AVideoWithoutSound) {
  std::string video = dir_.Join("mute.mp4");
  ASSERT_EQ(api::testing::MakeVideo(video, 1, false), "");
  auto r = plugin_.Run(kCtx, RunOf(video, {}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Concert: take/2 has no sound");
}

TEST_F(ExtractAudioTest, ManifestNeedsFFmpeg) {
  api::Manifest m = plugin_.Manifest();
  EXPECT_EQ(m.ID, "lumbra.extract-audio");
  EXPECT_TRUE(m.Declares("ffmpeg"));
  ASSERT_TRUE(m.Timeline.has_value());
  EXPECT_EQ(m.Timeline->In, "start");
  EXPECT_EQ(m.Timeline->Out, "end");
  ASSERT_NE(m.Param("format"), nullptr);
  EXPECT_EQ(std::get<std::string>(m.Param("format")->Default), "m4a");
}

}  // namespace
}  // namespace lumbra::plugins::builtin::extractaudio
