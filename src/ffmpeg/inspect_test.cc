#include "ffmpeg/inspect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "ffmpeg/run.h"
#include "ffmpeg/test_util.h"
#include "testutil/testutil.h"

namespace lumbra::ffmpeg {
namespace {

using testing::WriteScript;

TEST(ParseTest, VersionConfigurationAndLicence) {
  struct Case {
    std::string output;
    std::string version;
    std::string config;
    std::string licence;
  };
  const Case kCases[] = {
      {"ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2025\n"
       "built with gcc 12\n  configuration: --prefix=/usr --enable-gpl "
       "--enable-libx264 \n",
       "5.1.9-0+deb12u1", "--prefix=/usr --enable-gpl --enable-libx264", "GPL"},
      {"ffmpeg version N-112233-gabc123-dev1 Copyright\nconfiguration: "
       "--enable-gpl "
       "--enable-nonfree\n",
       "N-112233-gabc123-dev1", "--enable-gpl --enable-nonfree", "nonfree"},
      // The last configuration line wins; no options of note is LGPL.
      {"ffmpeg version 6.0\nconfiguration: --enable-gpl\nconfiguration: "
       "--disable-doc\n",
       "6.0", "--disable-doc", "LGPL"},
      // The version line must begin the line.
      {"this is ffmpeg version 1.0\n", "", "", "LGPL"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(internal::ParseVersion(c.output), c.version) << c.output;
    std::string config = internal::ParseConfig(c.output);
    EXPECT_EQ(config, c.config) << c.output;
    EXPECT_EQ(internal::LicenceOf(config), c.licence) << c.output;
  }
}

TEST(ParseTest, EncoderAndFilterListings) {
  const std::string encoders =
      "Encoders:\n"
      " V..... = Video\n"
      " A..... = Audio\n"
      " ------\n"
      " V....D libx264              libx264 H.264 / AVC\n"
      " A....D aac                  AAC (Advanced Audio Coding)\n"
      "\n"
      " A....D libmp3lame           libmp3lame MP3\n";
  EXPECT_EQ(
      internal::ParseList(encoders),
      (std::set<std::string, std::less<>>{"aac", "libmp3lame", "libx264"}));

  const std::string filters =
      "Filters:\n"
      "  T.. = Timeline support\n"
      "  | = Source or sink filter\n"
      " ... abench            A->A       Benchmark part of a filtergraph.\n"
      " ... metadata          V->V       Manipulate video frame metadata.\n"
      " ... testsrc           |->V       Generate test pattern.\n";
  EXPECT_EQ(
      internal::ParseList(filters),
      (std::set<std::string, std::less<>>{"abench", "metadata", "testsrc"}));
  EXPECT_TRUE(internal::ParseList("no list here\n").empty());
}

TEST(ParseTest, ProbePathBeside) {
  struct Case {
    std::string ffmpeg;
    std::string ffprobe;
  };
  const Case kCases[] = {
      {"/usr/bin/ffmpeg", "/usr/bin/ffprobe"},
      {"/opt/x/ffmpeg-6.1", "/opt/x/ffprobe-6.1"},
      {"/opt/ffmpeg/bin/my-ffmpeg-ffmpeg", "/opt/ffmpeg/bin/my-ffprobe-ffmpeg"},
      {"/usr/bin/avconv", ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(internal::ProbePathBeside(c.ffmpeg), c.ffprobe);
}

TEST(FindTest, SystemInstallsSkipUnusableAndRepeatedOnes) {
  testutil::TempDir dir;
  WriteScript(dir.Join("a/ffmpeg"), "exit 0\n");
  WriteScript(dir.Join("b/ffmpeg"), "exit 0\n");
  testutil::WriteFile(dir.Join("c/ffmpeg"), "not executable");
  std::filesystem::create_directories(dir.Join("d/ffmpeg"));
  std::filesystem::create_directories(dir.Join("e"));
  std::filesystem::create_symlink(dir.Join("b/ffmpeg"), dir.Join("e/ffmpeg"));

  // e/ffmpeg leads to b/ffmpeg, listed after it: only the link is kept.
  EXPECT_EQ(
      internal::FindSystemIn({"", dir.Join("e/ffmpeg"), dir.Join("c/ffmpeg"),
                              dir.Join("d/ffmpeg"), dir.Join("b/ffmpeg"),
                              dir.Join("a/ffmpeg"),
                              dir.Join("missing/ffmpeg")}),
      (std::vector<std::string>{dir.Join("e/ffmpeg"), dir.Join("a/ffmpeg")}));
}

TEST(FindTest, SystemSearchFindsDebiansFFmpeg) {
  testutil::ScopedEnv path("PATH", "/usr/bin:/bin");
  auto found = FindSystem();
  EXPECT_NE(std::find(found.begin(), found.end(), testing::kSystemFFmpeg),
            found.end());
}

#ifdef LUMBRA_DEV_BUILD
TEST(FindTest, BundledTakesTheDevelopmentOverrideAsAnAbsolutePath) {
  testutil::TempDir dir;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  {
    testutil::ScopedEnv env("KOV_FFMPEG", "stand-in/ffmpeg");
    EXPECT_EQ(FindBundled(""), dir.Join("stand-in/ffmpeg"));
  }
  std::filesystem::current_path(old);
}
#endif

TEST(FindTest, BundledEndsWithTheSystemsFFmpeg) {
  testutil::ScopedEnv env("KOV_FFMPEG", std::nullopt);
  testutil::ScopedEnv path("PATH", "/usr/bin:/bin");
  testutil::TempDir dir;
  EXPECT_EQ(FindBundled(dir.Join("Resources")), FindSystem().front());

  // A shipped copy beside the resources comes first.
  WriteScript(dir.Join("Helpers/ffmpeg"), "exit 0\n");
  EXPECT_EQ(FindBundled(dir.Join("Resources")), dir.Join("Helpers/ffmpeg"));
  SetBundled(dir.Join("Helpers/ffmpeg"));
  EXPECT_EQ(Bundled(), dir.Join("Helpers/ffmpeg"));
  SetBundled("");
}

TEST(InspectTest, DebiansFFmpeg) {
  auto tool = Inspect(core::Context::Background(), testing::kSystemFFmpeg);
  ASSERT_TRUE(tool.has_value()) << tool.error().Message();
  const Tool& t = **tool;
  EXPECT_EQ(t.FFmpeg, testing::kSystemFFmpeg);
  EXPECT_EQ(t.FFprobe, testing::kSystemFFprobe);
  EXPECT_EQ(t.Licence, "GPL");
  EXPECT_FALSE(t.Version.empty());
  EXPECT_NE(t.Config.find("--enable-libx264"), std::string::npos);
  EXPECT_TRUE(t.HasEncoder("libx264"));
  EXPECT_TRUE(t.HasEncoder("aac"));
  EXPECT_TRUE(t.CanEncodeMP3());
  EXPECT_FALSE(t.HasEncoder("metadata"));
  EXPECT_TRUE(t.HasFilter("metadata"));
  EXPECT_TRUE(t.HasFilter("scale"));
  EXPECT_FALSE(t.HasFilter("libx264"));
}

TEST(InspectTest, StandIns) {
  testutil::TempDir dir;
  struct Case {
    std::string name;
    std::string script;  // empty: no file made
    std::string error;   // "%s" stands for the path; empty: inspection succeeds
  };
  const Case kCases[] = {
      {"quiet/ffmpeg", "echo 'hello'\n", "%s is not ffmpeg"},
      {"failing/ffmpeg",
       "echo 'first' >&2; echo 'Unknown option' >&2; echo >&2; exit 1\n",
       "%s does not run: ffmpeg: Unknown option"},
      {"no-lists/ffmpeg",
       "case \"$2\" in -version) echo 'ffmpeg version 9.9-test';; *) exit 1;; "
       "esac\n",
       ""},
      {"missing/ffmpeg", "", "stat %s: No such file or directory"},
  };
  for (const auto& c : kCases) {
    std::string path = dir.Join(c.name);
    if (!c.script.empty()) WriteScript(path, c.script);
    auto tool = Inspect(core::Context::Background(), path);
    if (c.error.empty()) {
      ASSERT_TRUE(tool.has_value()) << c.name << ": " << tool.error().Message();
      EXPECT_EQ((*tool)->Version, "9.9-test");
      EXPECT_EQ((*tool)->Licence, "LGPL");
      EXPECT_TRUE((*tool)->encoders.empty());
      EXPECT_EQ((*tool)->FFprobe, "");
      continue;
    }
    ASSERT_FALSE(tool.has_value()) << c.name;
    std::string want = c.error;
    want.replace(want.find("%s"), 2, path);
    EXPECT_EQ(tool.error().Message(), want);
  }

  auto failing =
      Inspect(core::Context::Background(), dir.Join("failing/ffmpeg"));
  const RunError* run = failing.error().As<RunError>();
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->Tail, "Unknown option");

  EXPECT_EQ(Inspect(core::Context::Background(), dir.Path()).error().Message(),
            dir.Path() + " is a folder");
  EXPECT_TRUE(
      core::Is(Inspect(core::Context::Background(), "").error(), ErrNotSetUp));
}

TEST(InspectTest, FindsTheFFprobeWithTheSameSuffix) {
  testutil::TempDir dir;
  WriteScript(dir.Join("ffmpeg-7"), "echo 'ffmpeg version 7.0'\n");
  testutil::WriteFile(dir.Join("ffprobe-7"), "");
  auto tool = Inspect(core::Context::Background(), dir.Join("ffmpeg-7"));
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ((*tool)->FFprobe, dir.Join("ffprobe-7"));
}

TEST(ToolTest, MissingFactsAnswerNo) {
  Tool none;
  EXPECT_FALSE(none.HasEncoder("aac"));
  EXPECT_FALSE(none.HasFilter("scale"));
  EXPECT_FALSE(none.CanEncodeMP3());
}

}  // namespace
}  // namespace lumbra::ffmpeg
