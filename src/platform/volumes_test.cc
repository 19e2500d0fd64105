#include "platform/volumes.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <string>

#include "sysinfo/sysinfo.h"
#include "testutil/testutil.h"

namespace lumbra::platform {
namespace {

TEST(VolumeAvailableTest, AnswersForExistingPathsOnly) {
  testutil::TempDir dir;
  const std::string file = dir.Join("a.txt");
  testutil::WriteFile(file, "x");
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(dir.Path().c_str(), &vfs), 0);
  const int64_t want = static_cast<int64_t>(vfs.f_bavail * vfs.f_frsize);
  for (const std::string& path : {dir.Path(), file}) {
    const auto [bytes, known] = VolumeAvailable(path);
    EXPECT_TRUE(known) << path;
    // Other writers may change the figure between the two looks.
    EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(want),
                64.0 * 1024 * 1024)
        << path;
  }
  // It is what the disk figures take as their hook.
  const sysinfo::VolumeAvailable hook = VolumeAvailable;
  for (const std::string& path : {std::string(), dir.Join("missing/deeper")}) {
    const auto [bytes, known] = hook(path);
    EXPECT_EQ(bytes, 0) << path;
    EXPECT_FALSE(known) << path;
  }
}

}  // namespace
}  // namespace lumbra::platform
