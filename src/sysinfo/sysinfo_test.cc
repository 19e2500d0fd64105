#include "sysinfo/sysinfo.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lumbra::sysinfo {
namespace {

TEST(InfoTest, ReadsLinuxFiles) {
  Info info = internal::ReadInfo(
      "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
      "processor\t: 0\nmodel name\t: AMD EPYC 7B13\n",
      "MemTotal:       16318264 kB\nMemFree: 1 kB\n");
  EXPECT_EQ(info.OS, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(info.Chip, "AMD EPYC 7B13");
  EXPECT_EQ(info.Memory, int64_t{16318264} * 1024);
  EXPECT_GE(info.Cores, 1);
  EXPECT_FALSE(info.Arch.empty());
  Info empty = internal::ReadInfo("", "", "");
  EXPECT_EQ(empty.OS, "");
  EXPECT_EQ(empty.Memory, 0);
  EXPECT_EQ(Get().Arch, info.Arch);
}

TEST(InfoTest, DerivedFigures) {
  struct Case {
    int64_t memory;
    int64_t gb;
  };
  for (auto c : {Case{17179869184, 16}, Case{8589934591, 8}, Case{0, 0}}) {
    Info i;
    i.Memory = c.memory;
    EXPECT_EQ(i.MemoryGB(), c.gb) << c.memory;
  }
  struct OSCase {
    std::string os;
    int major;
  };
  for (const auto& c : {OSCase{"macOS 15.3.1", 15}, OSCase{"macOS 26", 26},
                        OSCase{"", 0}, OSCase{"Debian GNU/Linux 12", 0}}) {
    Info i;
    i.OS = c.os;
    EXPECT_EQ(i.MacOSMajor(), c.major) << c.os;
  }
  Info arm{.Chip = "", .Arch = "arm64"};
  EXPECT_TRUE(arm.AppleSilicon());
  Info intel{.Chip = "Intel Core i7", .Arch = "arm64"};
  EXPECT_FALSE(intel.AppleSilicon());
}

TEST(DiskTest, ClimbsToNearestExistingParent) {
  auto tmp = std::filesystem::temp_directory_path();
  DiskSpace here = Disk(tmp.string());
  ASSERT_TRUE(here.known);
  EXPECT_GT(here.total, 0);
  DiskSpace deeper = Disk((tmp / "no/such/folder/yet").string());
  ASSERT_TRUE(deeper.known);
  EXPECT_EQ(deeper.total, here.total);
  DiskSpace relative = Disk("no-such-relative/x/y");
  EXPECT_TRUE(relative.known);
}

TEST(DiskTest, VolumeHookReplacesFreeOnlyWhenKnown) {
  auto tmp = std::filesystem::temp_directory_path().string();
  struct Case {
    std::pair<int64_t, bool> hook;
    bool fs_figure;
    int64_t want;
  };
  const Case kCases[] = {
      {{-1, false}, true, 0}, {{-5, true}, true, 0}, {{0, true}, false, 0},
      {{1234, true}, false, 1234}};
  for (const auto& c : kCases) {
    UseVolumeAvailable([&](std::string_view) { return c.hook; });
    DiskSpace d = Disk(tmp);
    if (c.fs_figure) {
      EXPECT_GT(d.free, 0);
    } else {
      EXPECT_EQ(d.free, c.want);
    }
  }
  UseVolumeAvailable(nullptr);
  EXPECT_GT(Disk(tmp).free, 0);
}

TEST(PressureTest, Levels) {
  EXPECT_EQ(PressureLevelName(4), "critical");
  EXPECT_EQ(PressureLevelName(2), "warning");
  EXPECT_EQ(PressureLevelName(3), "warning");
  EXPECT_EQ(PressureLevelName(1), "normal");
  EXPECT_EQ(PressureLevelFromPSI("some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
                                 "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"),
            1u);
  EXPECT_EQ(PressureLevelFromPSI("some avg10=25.00 avg60=0 avg300=0 total=0\n"
                                 "full avg10=1.00 avg60=0 avg300=0 total=0\n"),
            2u);
  EXPECT_EQ(PressureLevelFromPSI("some avg10=60.00 avg60=0 avg300=0 total=0\n"
                                 "full avg10=30.00 avg60=0 avg300=0 total=0\n"),
            4u);
}

}  // namespace
}  // namespace lumbra::sysinfo
