#include "libbackup/error.h"

#include <gtest/gtest.h>

#include "core/context.h"

namespace lumbra::libbackup {
namespace {

TEST(ErrorTest, Text) {
  struct Case {
    Error err;
    const char* want;
  };
  const Case kCases[] = {
      {{.Code = "no_folder"}, "backup: no_folder"},
      {{.Code = "not_writable", .Path = "/b", .Err = core::Error("permission denied")},
       "backup: not_writable (/b): permission denied"},
      {{.Code = "no_space", .Path = "/Volumes/Disk", .Need = 68108864, .Free = 1000},
       "backup: no_space (/Volumes/Disk): 68108864 bytes needed, 1000 free"},
      {{.Code = "disk_full", .Need = 5, .Free = 1}, "backup: disk_full"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.err.Text(), c.want);
  }
}

TEST(ErrorTest, AsErrorFindsTheBackupErrorThroughWraps) {
  Error inner{.Code = "no_space", .Path = "/b", .Need = 9, .Free = 1};
  core::Error wrapped = core::Wrap(inner.ToError(), "job");
  EXPECT_EQ(wrapped.Code(), "no_space");
  Error got = AsError(wrapped);
  EXPECT_EQ(got.Code, "no_space");
  EXPECT_EQ(got.Path, "/b");
  EXPECT_EQ(got.Need, 9);
  EXPECT_EQ(got.Free, 1);
}

TEST(ErrorTest, AsErrorClassifiesOtherErrors) {
  Error other = AsError(core::Error("boom"));
  EXPECT_EQ(other.Code, kOther);
  ASSERT_TRUE(other.Err);
  EXPECT_EQ(other.Text(), "backup: other: boom");

  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  cancel();
  Error cancelled = AsError(core::Wrap(*ctx.Err(), "writing"));
  EXPECT_EQ(cancelled.Code, kCanceled);
  EXPECT_TRUE(cancelled.ToError().Is(core::ErrCancelled)) << "the cause stays reachable";
}

}  // namespace
}  // namespace lumbra::libbackup
