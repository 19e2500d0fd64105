#include "library/upkeep/leftovers.h"
#include "library/upkeep/leftovers_internal.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "library/sidecar/sidecar_fixture_test.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
namespace fs = std::filesystem;
using std::chrono::minutes;

TEST(LeftoverTest, Names) {
  struct Case {
    const char* rel;
    bool dir;
    bool leftover;
  };
  const Case cases[] = {
      {"items/A/.partial-photo.jpg", false, true},
      {".partial-", false, true},
      {"items/A/.item.json.tmp", false, true},
      {".a.tmp", false, true},
      {".tmp", false, false},  // too short to be a temporary name
      {"..tmp", false, false},
      {"items/A/photo.tmp", false, false},
      {"items/.A.purged.tmp", true, true},
      {"items/A/.attachments-17", true, true},
      {"items/A/attachments.old-3", true, true},
      {"items/A/.attachments-17", false, false},  // a file of that name
      {"items/A/attachments.old-", true, false},
      {"items/A/.attachments-1x", true, false},
      {"items/A/sub/.attachments-1", true, false},  // not three deep
      {"other/A/.attachments-1", true, false},
      {"items/../.attachments-1", true, false},  // no valid item id
      {"items/A/attachments", true, false},
      {"kov.db", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Leftover(c.rel, c.dir), c.leftover) << c.rel;
  }
  EXPECT_EQ(captureOf("items/A/.attachments-2"), "A");
  EXPECT_EQ(captureOf("items/A/attachments"), "");
}

class SweepTest : public fixture::LibraryTest {
 protected:
  // Writes a file of n bytes modified `age` before the library clock.
  void file(const std::string& rel, size_t n, minutes age) {
    std::string path = dir_ + "/" + rel;
    fs::create_directories(fs::path(path).parent_path());
    testutil::WriteFile(path, std::string(n, 'x'));
    touch(rel, age);
  }
  void touch(const std::string& rel, minutes age) {
    auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  (now_ - age).time_since_epoch())
                  .count();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = at / 1'000'000'000;
    times[0].tv_nsec = times[1].tv_nsec = at % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ + "/" + rel).c_str(), times,
                          AT_SYMLINK_NOFOLLOW),
              0)
        << rel;
  }
  bool there(const std::string& rel) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(dir_ + "/" + rel, ec));
  }
};

TEST_F(SweepTest, RemovesOldLeftoversOnlyAndNeverEntersBackups) {
  file("items/A/.partial-two-hours.jpg", 100, minutes(120));
  file("items/A/.partial-half-hour.jpg", 10, minutes(30));
  file("items/A/photo.jpg", 7, minutes(600));
  file(".folders.json.tmp", 20, minutes(90));
  file("backup/.partial-kov.db", 50, minutes(600));
  file("backup/.kov.db.tmp", 50, minutes(600));
  // A purged folder left behind: its newest file decides its age.
  file("items/.B.purged.tmp/old.bin", 1000, minutes(300));
  touch("items/.B.purged.tmp", minutes(300));
  file("items/.C.purged.tmp/new.bin", 1000, minutes(5));
  touch("items/.C.purged.tmp", minutes(300));
  file("items/A/.attachments-12/page.html", 30, minutes(200));
  touch("items/A/.attachments-12", minutes(200));
  // A link to a leftover elsewhere is removed itself; what it points at is
  // never entered.
  testutil::TempDir outside;
  testutil::WriteFile(outside.Join("keep.bin"), "keep");
  fs::create_symlink(outside.Join("keep.bin"), dir_ + "/items/A/.partial-link");
  touch("items/A/.partial-link", minutes(200));

  SweepResult r = SweepLeftovers(*lib_, kCtx, std::chrono::hours(1));
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_FALSE(there("items/A/.partial-two-hours.jpg"));
  EXPECT_TRUE(there("items/A/.partial-half-hour.jpg"));
  EXPECT_TRUE(there("items/A/photo.jpg"));
  EXPECT_FALSE(there(".folders.json.tmp"));
  EXPECT_TRUE(there("backup/.partial-kov.db"));
  EXPECT_TRUE(there("backup/.kov.db.tmp"));
  EXPECT_FALSE(there("items/.B.purged.tmp"));
  EXPECT_TRUE(there("items/.C.purged.tmp/new.bin"));
  EXPECT_FALSE(there("items/A/.attachments-12"));
  EXPECT_FALSE(there("items/A/.partial-link"));
  EXPECT_TRUE(fs::exists(outside.Join("keep.bin")));
  EXPECT_EQ(r.Count, 5);
  EXPECT_EQ(r.Bytes, 100 + 20 + 1000 + 30);
}

TEST_F(SweepTest, DueOnceADaySinceOpening) {
  EXPECT_TRUE(SweepDue(lib_));
  EXPECT_TRUE(SweepDue(lib_));  // asking sweeps nothing
  SweepResult r = SweepLeftovers(*lib_, kCtx, std::chrono::hours(1));
  ASSERT_FALSE(r.Err);
  EXPECT_FALSE(SweepDue(lib_));
  now_ += std::chrono::hours(23);
  EXPECT_FALSE(SweepDue(lib_));
  now_ += std::chrono::hours(1);
  EXPECT_TRUE(SweepDue(lib_));
}

TEST_F(SweepTest, AnEndedContextStopsTheWalk) {
  file("items/A/.partial-old", 10, minutes(120));
  auto [ctx, cancel] = core::WithCancel(kCtx);
  cancel();
  SweepResult r = SweepLeftovers(*lib_, ctx, std::chrono::hours(1));
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(core::Is(*r.Err, core::ErrCancelled));
  EXPECT_TRUE(there("items/A/.partial-old"));
}

}  // namespace
}  // namespace lumbra::library
