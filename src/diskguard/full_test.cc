#include "diskguard/full.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "atomicfile/errors.h"
#include "core/format.h"
#include "diskguard/guard.h"
#include "diskguard/low_error.h"
#include "diskguard/test_util.h"

namespace lumbra::diskguard {
namespace {

using guardtest::FakeClock;
using guardtest::kGB;
using guardtest::NewGuard;
using guardtest::Volumes;

class FullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = Default();
    SetDefault(guard_);
  }
  void TearDown() override { SetDefault(before_); }

  Volumes volumes_;
  FakeClock clock_;
  std::shared_ptr<Guard> guard_ = NewGuard(volumes_, clock_);
  std::shared_ptr<Guard> before_;
};

TEST_F(FullTest, NoSpaceFailuresBecomeLowErrorsWithFreshFigures) {
  volumes_.Set("/vol/lib", 2 * kGB + 5, 50 * kGB);
  // The cache holds older, larger figures that Full must not trust.
  ASSERT_EQ(guard_->Space("/vol/lib").Free, 2 * kGB + 5);
  volumes_.Set("/vol/lib", 12345, 50 * kGB);

  const core::Error enospc =
      atomicfile::PathError("write", "/vol/lib/x.tmp", ENOSPC);
  struct Case {
    std::string name;
    core::Error err;
    int64_t need;
    int64_t want_need;
  };
  const Case kCases[] = {
      {"ENOSPC, need 0", enospc, 0, 1},
      {"ENOSPC, need -1", enospc, -1, 1},
      {"ENOSPC, need 300", enospc, 300, 300},
      {"EDQUOT", atomicfile::PathError("rename", "/vol/lib/x", EDQUOT), 7, 7},
      {"wrapped twice", core::Wrap(core::Wrap(enospc, "sidecar"), "library"), 0,
       1},
      {"errno only",
       core::Error("write /vol/lib/x: failed")
           .WithDetails(atomicfile::PathFailure{"write", "/vol/lib/x", ENOSPC}),
       4, 4},
      {"text only", core::Error("copy photo.jpg: No space left on device"), 9,
       9},
      {"quota text",
       core::Errorf("import: %w", core::Error("Disk quota exceeded")), 2, 2},
  };
  for (const auto& c : kCases) {
    guard_->Space("/vol/lib");  // refill the cache
    const int queries = volumes_.Queries();
    core::Error got = Full("/vol/lib", c.need, c.err);
    EXPECT_TRUE(core::Is(got, ErrInsufficientStorage)) << c.name;
    const LowError* low = core::As<LowError>(got);
    ASSERT_NE(low, nullptr) << c.name;
    EXPECT_EQ(low->Need, c.want_need) << c.name;
    EXPECT_EQ(low->Path, "/vol/lib") << c.name;
    EXPECT_EQ(low->Free, 12345) << c.name;
    EXPECT_EQ(low->Total, 50 * kGB) << c.name;
    EXPECT_EQ(volumes_.Queries(), queries + 1) << c.name;  // asked again
  }
}

TEST_F(FullTest, OtherErrorsComeBackUnchanged) {
  const core::Error kOthers[] = {
      atomicfile::PathError("open", "/vol/x", EACCES),
      atomicfile::PathError("open", "/vol/x", ENOENT),
      core::ErrBusy,
      core::Error("database is locked"),
  };
  for (const auto& err : kOthers) {
    core::Error got = Full("/vol", 10, err);
    EXPECT_TRUE(got.SameAs(err)) << err.Message();
  }
  EXPECT_EQ(volumes_.Queries(), 0);
}

TEST_F(FullTest, MissingFiguresGiveZeroFreeAndZeroTotal) {
  core::Error got =
      Full("/gone", 0, atomicfile::PathError("write", "/gone/f", ENOSPC));
  const LowError* low = core::As<LowError>(got);
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->Free, 0);
  EXPECT_EQ(low->Total, 0);
  EXPECT_EQ(low->Need, 1);
}

}  // namespace
}  // namespace lumbra::diskguard
