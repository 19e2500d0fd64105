#include "ffmpeg/stills.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "ffmpeg/run.h"
#include "ffmpeg/test_util.h"
#include "ffmpeg/tool.h"
#include "testutil/testutil.h"

namespace lumbra::ffmpeg {
namespace {

namespace fs = std::filesystem;
using testing::MakeMedia;

TEST(StripArgsTest, FiltersAndFrameCounts) {
  struct Case {
    StripOptions opts;
    std::string want;
  };
  const Case kCases[] = {
      {{.Input = "/v/in.mp4", .Interval = 2, .Dir = "/s"},
       "-threads 2 -i file:/v/in.mp4 -map 0:v:0 -an -sn -dn -vf "
       "fps=fps=1/2,scale=w=160:h=160:force_original_aspect_ratio=decrease:"
       "force_divisible_by=2 -fps_mode passthrough -threads 2 -f image2 -c:v "
       "mjpeg -q:v 5 file:/s/%05d.jpg"},
      {{.Input = "/v/in.mp4",
        .Interval = 0.5,
        .Box = 90,
        .Dir = "/s",
        .KeyframesOnly = true,
        .Duration = 10.2},
       "-threads 2 -skip_frame nokey -i file:/v/in.mp4 -map 0:v:0 -an -sn -dn "
       "-vf tpad=stop_mode=clone:stop_duration=11,fps=fps=1/0.5,scale=w=90:"
       "h=90:force_original_aspect_ratio=decrease:force_divisible_by=2 "
       "-fps_mode passthrough -frames:v 21 -threads 2 -f image2 -c:v mjpeg "
       "-q:v 5 file:/s/%05d.jpg"},
      // An exact multiple does not round up to one more frame.
      {{.Input = "/v/in.mp4", .Interval = 0.1, .Dir = "/s", .Duration = 0.3},
       "-threads 2 -i file:/v/in.mp4 -map 0:v:0 -an -sn -dn -vf "
       "tpad=stop_mode=clone:stop_duration=1,fps=fps=1/0.1,scale=w=160:"
       "h=160:force_original_aspect_ratio=decrease:force_divisible_by=2 "
       "-fps_mode passthrough -frames:v 3 -threads 2 -f image2 -c:v mjpeg "
       "-q:v 5 file:/s/%05d.jpg"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(testing::Joined(internal::StripArgs(c.opts)), c.want);
  }
}

TEST(SceneTimesTest, ReadsPtsTimeWords) {
  EXPECT_EQ(internal::SceneTimes("frame:1 pts:12 pts_time:4.5\n"
                                 "lavfi.scene_score=0.9\n"
                                 "frame:0 pts:2 pts_time:1\n"
                                 "frame:2 pts_time:4.5 pts_time: pts_time:x\n"
                                 "[Parsed_showinfo_2] n:0 pts_time:0.25 x"),
            (std::vector<double>{0.25, 1, 4.5}));
}

TEST(PictureSizeTest, BrokenHeadersGiveNothing) {
  const std::string kCases[] = {"", "\xFF\xD8", "\xFF\xD8\xFF\xC0\x00",
                                "\x89PNG\r\n\x1a\n", "GIF89a"};
  for (const auto& head : kCases) {
    EXPECT_EQ(internal::PictureSize(head), (std::pair<int, int>{0, 0}));
  }
}

TEST(ScenesTest, FindsTheCutOfARealVideo) {
  testutil::TempDir dir;
  ASSERT_EQ(MakeMedia({"-filter_complex",
                       "color=c=red:s=320x240:d=1:r=10[a];"
                       "color=c=blue:s=320x240:d=1:r=10[b];"
                       "[a][b]concat=n=2:v=1:a=0",
                       "-c:v", "libx264", "-pix_fmt", "yuv420p",
                       "file:" + dir.Join("cut.mp4")}),
            "");
  std::vector<double> seen;
  auto times = testing::SystemTool().Scenes(
      core::Context::Background(),
      {.Input = dir.Join("cut.mp4"), .Duration = 2, .Dir = dir.Path()},
      [&](double f) { seen.push_back(f); });
  ASSERT_TRUE(times.has_value()) << times.error().Message();
  ASSERT_EQ(times->size(), 1u);
  EXPECT_NEAR((*times)[0], 1.0, 0.01);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0);
  // The temporary scene list is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()),
                          fs::directory_iterator()),
            1);
}

TEST(ScenesTest, FallsBackToShowinfoWithoutTheMetadataFilter) {
  testutil::TempDir dir;
  Tool tool;
  tool.FFmpeg = dir.Join("ffmpeg");
  testing::WriteScript(
      tool.FFmpeg,
      "case \"$*\" in\n"
      "*metadata=mode=print*) echo \"No such filter: 'metadata'\" >&2;\n"
      "  echo 'Error reinitializing filters!' >&2;\n"
      "  echo 'Filter not found' >&2; exit 1;;\n"
      "esac\n"
      "echo 'Input #0, mov' >&2\n"
      "echo '[Parsed_showinfo_2 @ 0x1] n:   1 pts:  512 pts_time:2.5 x' >&2\n"
      "echo '[Parsed_showinfo_2 @ 0x1] n:   0 pts:  256 pts_time:1.25 x' >&2\n"
      "echo 'out_time_us=1000000'\n");
  std::vector<double> seen;
  auto times = tool.Scenes(
      core::Context::Background(),
      {.Input = dir.Join("in.mp4"), .Duration = 4, .Dir = dir.Path()},
      [&](double f) { seen.push_back(f); });
  ASSERT_TRUE(times.has_value()) << times.error().Message();
  EXPECT_EQ(*times, (std::vector<double>{1.25, 2.5}));
  EXPECT_EQ(seen, (std::vector<double>{0.25, 1}));

  // A failing second method reports its last message line.
  testing::WriteScript(tool.FFmpeg,
                       "case \"$*\" in\n"
                       "*metadata=*) echo 'Filter not found' >&2; exit 1;;\n"
                       "esac\n"
                       "echo '[Parsed_showinfo_2] pts_time:1' >&2\n"
                       "echo 'in.mp4: Invalid data found' >&2\n"
                       "echo '[Parsed_showinfo_2] pts_time:2' >&2; exit 1\n");
  auto failed = tool.Scenes(core::Context::Background(),
                            {.Input = "in.mp4", .Dir = dir.Path()}, nullptr);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "ffmpeg: in.mp4: Invalid data found");
}

TEST(ScenesTest, RefusesAFolderTheFilterCannotName) {
  testutil::TempDir dir;
  fs::create_directories(dir.Join("a:b"));
  auto r = testing::SystemTool().Scenes(
      core::Context::Background(), {.Input = "in.mp4", .Dir = dir.Join("a:b")},
      nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with(
      "ffmpeg: a temporary folder ffmpeg cannot name: " + dir.Join("a:b") +
      "/scenes-"))
      << r.error().Message();
  EXPECT_TRUE(fs::is_empty(dir.Join("a:b")));
}

TEST(StripTest, FramesOfARealVideo) {
  testutil::TempDir dir;
  ASSERT_EQ(testing::MakeClip(dir.Join("clip.mp4"), "3"), "");
  fs::create_directories(dir.Join("strip"));
  std::vector<double> seen;
  auto n = testing::SystemTool().Strip(core::Context::Background(),
                                       {.Input = dir.Join("clip.mp4"),
                                        .Interval = 1,
                                        .Dir = dir.Join("strip"),
                                        .Duration = 3},
                                       [&](double f) { seen.push_back(f); });
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(*n, 3);
  EXPECT_FALSE(fs::exists(dir.Join("strip/00004.jpg")));
  EXPECT_EQ(
      internal::PictureSize(testutil::ReadFile(dir.Join("strip/00001.jpg"))),
      (std::pair<int, int>{160, 120}));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0);
}

TEST(StripTest, Failures) {
  testutil::TempDir dir;
  auto ctx = core::Context::Background();
  EXPECT_EQ(
      testing::SystemTool()
          .Strip(ctx, {.Input = "x", .Interval = 0, .Dir = dir.Path()}, nullptr)
          .error()
          .Message(),
      "ffmpeg: strip interval 0");
  EXPECT_TRUE(core::Is(Tool{}.Strip(ctx, {.Interval = 1}, nullptr).error(),
                       ErrNotSetUp));
  Tool quiet;
  quiet.FFmpeg = dir.Join("ffmpeg");
  testing::WriteScript(quiet.FFmpeg, "exit 0\n");
  auto none = quiet.Strip(ctx, {.Input = "x", .Interval = 1, .Dir = dir.Path()},
                          nullptr);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "ffmpeg: the video gave no frames");
  ASSERT_NE(none.error().As<RunError>(), nullptr);
  EXPECT_EQ(none.error().As<RunError>()->Err.Message(), "no frames");
}

TEST(ThumbnailsTest, StillsAtGivenTimes) {
  testutil::TempDir dir;
  ASSERT_EQ(testing::MakeClip(dir.Join("clip.mp4"), "2"), "");
  auto ctx = core::Context::Background();
  std::vector<Frame> frames;
  auto r = testing::SystemTool().Thumbnails(
      ctx, dir.Join("clip.mp4"), {0.5, -3},
      {dir.Join("stills/a.jpg"), dir.Join("stills/b.PNG")}, 100, &frames);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].Time, 0.5);
  EXPECT_EQ(frames[0].Path, dir.Join("stills/a.jpg"));
  EXPECT_EQ(frames[0].Width, 100);
  EXPECT_EQ(frames[0].Height % 2, 0);
  EXPECT_NEAR(frames[0].Height, 75, 1);
  EXPECT_EQ(frames[1].Time, -3);
  EXPECT_EQ(testutil::ReadFile(dir.Join("stills/b.PNG")).substr(1, 3), "PNG");
  EXPECT_EQ(frames[1].Width, 100);
  // One picture each, under its own name, and nothing else.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Join("stills")),
                          fs::directory_iterator()),
            2);

  // Natural size; a failure keeps the stills made before it.
  testutil::WriteFile(dir.Join("file"), "");
  r = testing::SystemTool().Thumbnails(
      ctx, dir.Join("clip.mp4"), {1, 1},
      {dir.Join("c.jpg"), dir.Join("file/d.jpg")}, 0, &frames);
  ASSERT_FALSE(r.has_value());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Width, 320);
  EXPECT_EQ(frames[0].Height, 240);

  EXPECT_EQ(testing::SystemTool()
                .Thumbnails(ctx, "x", {1, 2}, {"a.jpg"}, 0, nullptr)
                .error()
                .Message(),
            "ffmpeg: 2 times for 1 outputs");
}

}  // namespace
}  // namespace lumbra::ffmpeg
