#include "ffmpeg/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "ffmpeg/test_util.h"
#include "testutil/testutil.h"

namespace lumbra::ffmpeg {
namespace {

namespace fs = std::filesystem;
using testing::WriteScript;

// Shell lines that set $out to the path of the file ffmpeg is asked to write.
constexpr char kOutArg[] = "for a; do last=$a; done; out=${last#file:}\n";

TEST(LastLineTest, LastNonBlankLineCutTo300Bytes) {
  std::string long_line(500, 'y');
  struct Case {
    std::string text;
    std::string want;
  };
  const Case kCases[] = {
      {"", ""},
      {"\n  \n\t\n", ""},
      {"one\ntwo\n", "two"},
      {"one\n  two  \n \n\n", "two"},
      {"only", "only"},
      {"first\n" + long_line + "\n", std::string(300, 'y') + "…"},
      {std::string(300, 'z'), std::string(300, 'z')},
  };
  for (const auto& c : kCases) EXPECT_EQ(LastLine(c.text), c.want) << c.text;
}

TEST(PartPathTest, HiddenBesideTheOutput) {
  struct Case {
    std::string output;
    std::string part;
  };
  const Case kCases[] = {
      {"/a/out/clip.mp4", "/a/out/.clip.part.mp4"},
      {"/a/out", "/a/.out.part"},
      {"/a/clip.tar.gz", "/a/.clip.tar.part.gz"},
  };
  for (const auto& c : kCases) EXPECT_EQ(PartPath(c.output), c.part);
}

TEST(ProgressReaderTest, FractionsOfTheDuration) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    double duration;
    bool with_func;
    std::vector<double> want;
  };
  const Case kCases[] = {
      {"both keys carry microseconds",
       {"frame=1\nout_time_us=1000000\nout_time_ms=2000000\nprogress="
        "continue\n"},
       4,
       true,
       {0.25, 0.5}},
      {"lines split across chunks",
       {"out_time", "_us=30", "00000\nout_", "time_us=1"},
       6,
       true,
       {0.5}},
      {"zero, negative and unreadable values",
       {"out_time_us=0\nout_time_us=-5\nout_time_us=N/A\n"
        "out_time_us=12x\nout_time=00:00:01.000000\n"},
       10,
       true,
       {}},
      {"values past the duration stop below 1",
       {"out_time_us=99000000\n"},
       2,
       true,
       {0.999}},
      {"white space around the value",
       {"out_time_us= 500000 \n"},
       1,
       true,
       {0.5}},
      {"no duration reports nothing", {"out_time_us=1000000\n"}, 0, true, {}},
      {"no function reports nothing", {"out_time_us=1000000\n"}, 1, false, {}},
      {"a line over 64 KiB ends the reading",
       {"out_time_us=1000000\n" + std::string(70000, 'x') +
        "\nout_time_us=2000000\n"},
       4,
       true,
       {0.25}},
  };
  for (const auto& c : kCases) {
    std::vector<double> got;
    ProgressFunc func;
    if (c.with_func) func = [&](double f) { got.push_back(f); };
    ProgressReader reader(func, c.duration);
    for (const auto& chunk : c.chunks) reader.Feed(chunk);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(RunTest, WritesAHiddenPartialFileThenTheOutput) {
  testutil::TempDir dir;
  Tool tool;
  tool.FFmpeg = testing::kSystemFFmpeg;
  std::string output = dir.Join("out/clip.mp4");
  std::string part = dir.Join("out/.clip.part.mp4");
  std::vector<double> seen;
  bool partial_while_running = true;
  // The clip lasts 2 s and the caller expects 1 s: progress reaches 0.999.
  auto r = tool.Run(
      core::Context::Background(),
      {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=2", "-c:v",
       "libx264", "-pix_fmt", "yuv420p"},
      output,
      [&](double f) {
        seen.push_back(f);
        if (f < 1)
          partial_while_running &= fs::exists(part) && !fs::exists(output);
      },
      1.0);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(fs::exists(output));
  EXPECT_FALSE(fs::exists(part));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back(), 1.0);
  seen.pop_back();
  for (double f : seen) EXPECT_LE(f, 0.999);
  EXPECT_EQ(seen.back(), 0.999);
  EXPECT_TRUE(partial_while_running);
  EXPECT_EQ(fs::directory_iterator(dir.Join("out"))->path().filename(),
            "clip.mp4");
}

TEST(RunTest, PassesTheCommonArgumentsAndTheAbsolutePartialPath) {
  testutil::TempDir dir;
  Tool tool;
  tool.FFmpeg = dir.Join("ffmpeg");
  WriteScript(tool.FFmpeg, std::string(kOutArg) + "printf '%s\\n' \"$@\" > " +
                               dir.Join("args.txt") +
                               "; echo data > \"$out\"\n");
  auto old = fs::current_path();
  fs::current_path(dir.Path());
  auto r = tool.Run(core::Context::Background(), {"-i", "file:/in.mp4"},
                    "res/out", nullptr, 0);
  fs::current_path(old);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(testutil::ReadFile(dir.Join("res/out")), "data\n");
  EXPECT_FALSE(fs::exists(dir.Join("res/.out.part")));
  EXPECT_EQ(testutil::ReadFile(dir.Join("args.txt")),
            "-hide_banner\n-nostdin\n-y\n-loglevel\nerror\n-nostats\n-"
            "progress\npipe:1\n"
            "-i\nfile:/in.mp4\nfile:" +
                dir.Join("res/.out.part") + "\n");
}

TEST(RunTest, CancellingLeavesNeitherFile) {
  testutil::TempDir dir;
  Tool tool;
  tool.FFmpeg = dir.Join("ffmpeg");
  WriteScript(
      tool.FFmpeg,
      std::string(kOutArg) +
          "echo partial > \"$out\"; echo out_time_us=500000; exec sleep 60\n");
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  auto r = tool.Run(
      ctx, {}, dir.Join("clip.mp4"),
      [&, cancel = cancel](double f) {
        if (f < 1) cancel();
      },
      10);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(core::Is(r.error(), core::ErrCancelled)) << r.error().Message();
  EXPECT_EQ(r.error().As<RunError>(), nullptr);
  EXPECT_FALSE(fs::exists(dir.Join("clip.mp4")));
  EXPECT_FALSE(fs::exists(dir.Join(".clip.part.mp4")));
}

TEST(RunTest, FailuresShowTheLastErrorLine) {
  testutil::TempDir dir;
  Tool tool;
  tool.FFmpeg = dir.Join("ffmpeg");
  // 1 MiB of standard error, then one 500-byte line.
  WriteScript(tool.FFmpeg,
              std::string(kOutArg) +
                  "echo partial > \"$out\"\n"
                  "head -c 1048576 /dev/zero | tr '\\0' x >&2; echo >&2\n"
                  "printf '%0500d\\n' 0 | tr 0 y >&2; exit 1\n");
  auto r = tool.Run(core::Context::Background(), {}, dir.Join("clip.mp4"),
                    nullptr, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "ffmpeg: " + std::string(300, 'y') + "…");
  const RunError* run = r.error().As<RunError>();
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->Err.Message(), "exit status 1");
  EXPECT_FALSE(fs::exists(dir.Join(".clip.part.mp4")));
  EXPECT_FALSE(fs::exists(dir.Join("clip.mp4")));

  // Without any standard error the text is the exit status.
  WriteScript(tool.FFmpeg, "exit 2\n");
  EXPECT_EQ(tool.Run(core::Context::Background(), {}, dir.Join("clip.mp4"),
                     nullptr, 0)
                .error()
                .Message(),
            "ffmpeg: exit status 2");
}

TEST(RunTest, StopsASilentChild) {
  testutil::TempDir dir;
  Tool tool;
  tool.FFmpeg = dir.Join("ffmpeg");
  tool.silence_limit = std::chrono::milliseconds(200);
  WriteScript(tool.FFmpeg, std::string(kOutArg) +
                               "echo partial > \"$out\"; exec sleep 60\n");
  auto r = tool.Run(core::Context::Background(), {}, dir.Join("clip.mp4"),
                    nullptr, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "ffmpeg: no progress for 0.2 s");
  ASSERT_NE(r.error().As<RunError>(), nullptr);
  EXPECT_EQ(r.error().As<RunError>()->Tail, "no progress for 0.2 s");
  EXPECT_FALSE(fs::exists(dir.Join(".clip.part.mp4")));
  EXPECT_EQ(Tool{}.silence_limit, std::chrono::seconds(120));
}

TEST(RunTest, NeedsAnFFmpeg) {
  testutil::TempDir dir;
  auto r = Tool{}.Run(core::Context::Background(), {}, dir.Join("x.mp4"),
                      nullptr, 0);
  EXPECT_TRUE(core::Is(r.error(), ErrNotSetUp));
  EXPECT_EQ(r.error().Message(), "ffmpeg is not set up");
  Tool missing;
  missing.FFmpeg = dir.Join("nothing-here");
  r = missing.Run(core::Context::Background(), {}, dir.Join("x.mp4"), nullptr,
                  0);
  ASSERT_NE(r.error().As<RunError>(), nullptr);
  EXPECT_EQ(r.error().As<RunError>()->Tail, "");
  EXPECT_EQ(r.error().Message(), "ffmpeg: start " + dir.Join("nothing-here") +
                                     ": No such file or directory");
}

}  // namespace
}  // namespace lumbra::ffmpeg
