#include "library/upgrade_copy.h"
#include "library/upgrade_copy_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format.h"
#include "library/upkeep/maintenance_testing_test.h"
#include "library/testing_test.h"

namespace lumbra::library {
namespace {

using namespace maintenance_testing;  // NOLINT

// The version an old library database is left at in these tests.
constexpr size_t kOld = 20;

class UpgradeCopyTest : public LibraryFixture {
 protected:
  // Closes the library and leaves its database at version `count`.
  void MakeOld(size_t count = kOld) {
    ASSERT_TRUE(lib_->Close());
    MakeOldDatabase(dbPath(), count);
  }
  // Runs the SQLite layer's open of the library's database with the hook
  // made with ops, as Open does, and closes it.
  void OpenWithHook(const DiskOps& ops) {
    auto c = sqlitedb::OpenWith(ctx_, dbPath(), AllMigrations(),
                                beforeMigrate(dir_, ops));
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    ASSERT_TRUE((*c)->Close());
  }
  std::string copyPath(int64_t v) const {
    return backupDir() + "/" + preMigrateName(v);
  }
};

TEST_F(UpgradeCopyTest, OpeningAnOlderLibraryKeepsACopy) {
  MakeOld();
  libtest::LogCapture log;
  auto lib = Open(ctx_, dir_, options());
  ASSERT_TRUE(lib.has_value()) << lib.error().Message();
  lib_ = *lib;

  EXPECT_EQ(preMigrateName(kSchemaVersion),
            core::Sprintf("kov-before-v%d.db", kSchemaVersion));
  EXPECT_EQ(Names(backupDir()),
            std::vector<std::string>{preMigrateName(kSchemaVersion)});
  // The copy is the database as it was, whole without its log.
  EXPECT_EQ(VersionOf(copyPath(kSchemaVersion)), int64_t(kOld));
  EXPECT_EQ(VersionOf(dbPath()), kSchemaVersion);
  EXPECT_EQ(
      log.Count(core::Sprintf(
          "library %s: kov.db (v%d) kept as %s before upgrading it to v%d",
          dir_, kOld, preMigrateName(kSchemaVersion), kSchemaVersion)),
      1);
}

TEST_F(UpgradeCopyTest, NewAndCurrentDatabasesGetNoCopy) {
  // Create made a new database (version 0 before its migrations).
  EXPECT_TRUE(Names(backupDir()).empty());
  // Opening one at the newest version copies nothing either.
  Reopen();
  EXPECT_TRUE(Names(backupDir()).empty());
}

TEST_F(UpgradeCopyTest, ACopyForTheSameUpgradeIsKept) {
  // An earlier try at this upgrade kept its copy, then the migration failed.
  MakeOld();
  testutil::WriteFile(copyPath(kSchemaVersion), "the first try's copy");
  OpenWithHook({});
  EXPECT_EQ(testutil::ReadFile(copyPath(kSchemaVersion)),
            "the first try's copy");
  EXPECT_FALSE(HasTemporary(backupDir()));
}

TEST_F(UpgradeCopyTest, OnlyTheThreeNewestCopiesStay) {
  MakeOld();
  for (int v : {10, 12, 14, 22}) {
    testutil::WriteFile(copyPath(v), "copy");
    testutil::WriteFile(copyPath(v) + "-wal", "wal");
    testutil::WriteFile(copyPath(v) + "-shm", "shm");
  }
  // Names that do not read as a copy before an upgrade are left alone.
  const std::vector<std::string> others = {
      "kov-2024-01-01.db",
      "kov-before-v.db",
      "kov-before-vx1.db",
      "kov-before-v5.db.partial",
      "kov-before-restore-20240101-120000.db",
      "kov-before-v-3.db"};
  for (const auto& n : others) testutil::WriteFile(backupDir() + "/" + n, "x");

  OpenWithHook({});

  std::vector<std::string> want = others;
  for (int v : {14, 22}) {
    for (const char* s : {"", "-wal", "-shm"}) {
      want.push_back(preMigrateName(v) + s);
    }
  }
  want.push_back(preMigrateName(kSchemaVersion));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(backupDir()), want);
}

TEST_F(UpgradeCopyTest, TheNewCopyStaysBesideCopiesForLaterVersions) {
  // Copies a newer program kept before a backup from before them was
  // restored: they sort above the copy this program makes now.
  MakeOld();
  std::vector<std::string> want;
  for (int64_t v = kSchemaVersion + 1; v <= kSchemaVersion + 3; ++v) {
    testutil::WriteFile(copyPath(v), "copy");
    want.push_back(preMigrateName(v));
  }
  OpenWithHook({});
  want.push_back(preMigrateName(kSchemaVersion));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(backupDir()), want);
  EXPECT_EQ(VersionOf(copyPath(kSchemaVersion)), static_cast<int64_t>(kOld));
}

TEST_F(UpgradeCopyTest, LaterUpgradesKeepTheirOwnCopies) {
  // Three upgrades in a row (to k+1, k+2, k+3) after one to k: the copy
  // named for k goes.
  const int64_t latest = kSchemaVersion;
  MakeOld(latest - 4);
  auto all = AllMigrations();
  for (int64_t to = latest - 3; to <= latest; ++to) {
    std::vector<sqlitedb::Migration> upto(all.begin(), all.begin() + to);
    auto c = sqlitedb::OpenWith(ctx_, dbPath(), upto, beforeMigrate(dir_));
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    ASSERT_TRUE((*c)->Close());
    EXPECT_EQ(VersionOf(copyPath(to)), to - 1);
  }
  // (Reading a copy leaves its -wal and -shm beside it.)
  std::vector<std::string> copies;
  for (const auto& n : Names(backupDir())) {
    if (n.ends_with(".db")) copies.push_back(n);
  }
  EXPECT_EQ(copies, (std::vector<std::string>{preMigrateName(latest - 2),
                                              preMigrateName(latest - 1),
                                              preMigrateName(latest)}));
  // At the newest version nothing more is copied.
  const auto before = Names(backupDir());
  OpenWithHook({});
  EXPECT_EQ(Names(backupDir()), before);
}

TEST_F(UpgradeCopyTest, WithoutRoomOrCopyTheUpgradeGoesOn) {
  struct Case {
    const char* what;
    DiskOps ops;
    std::string log;  // the line the log must hold once
  };
  auto refuse = [](std::string_view, int64_t) -> core::Result<void> {
    return core::Fail(core::Error("insufficient storage"));
  };
  const Case cases[] = {
      {"the volume has less than the file plus 64 MiB",
       DiskOps{.free = [](std::string_view) -> int64_t { return 1 << 20; }},
       core::Sprintf("library %s: no room to keep kov.db (v%d) before "
                     "upgrading it to v%d",
                     dir_, kOld, kSchemaVersion)},
      {"no clone, and the guard refuses the byte copy",
       DiskOps{.clone = NoClone, .room = refuse},
       core::Sprintf("library %s: could not keep kov.db before upgrading it: "
                     "insufficient storage",
                     dir_)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeOld();
    libtest::LogCapture log;
    OpenWithHook(c.ops);
    EXPECT_EQ(VersionOf(dbPath()), kSchemaVersion);
    EXPECT_TRUE(Names(backupDir()).empty());
    EXPECT_EQ(log.Count(c.log), 1) << ::testing::PrintToString(log.Lines());
    auto reopened = Open(ctx_, dir_, options());
    ASSERT_TRUE(reopened.has_value());
    lib_ = *reopened;
  }
}

TEST_F(UpgradeCopyTest, WithoutClonesTheBytesAreCopied) {
  MakeOld();
  int64_t asked = -1;
  DiskOps ops{
      .clone = NoClone,
      .room = [&](std::string_view path, int64_t bytes) -> core::Result<void> {
        EXPECT_EQ(path, backupDir());
        asked = bytes;
        return {};
      }};
  OpenWithHook(ops);
  EXPECT_EQ(VersionOf(copyPath(kSchemaVersion)), int64_t(kOld));
  // The guard was asked for room for the whole file.
  EXPECT_GT(asked, 0);
  EXPECT_FALSE(HasTemporary(backupDir()));
}

TEST_F(UpgradeCopyTest, FailuresThatStopTheOpen) {
  // backup/ cannot be made: a file stands in its place.
  MakeOld();
  std::filesystem::remove_all(backupDir());
  testutil::WriteFile(backupDir(), "not a folder");
  auto c =
      sqlitedb::OpenWith(ctx_, dbPath(), AllMigrations(), beforeMigrate(dir_));
  ASSERT_FALSE(c.has_value());
  // Nothing was migrated.
  EXPECT_EQ(VersionOf(dbPath()), int64_t(kOld));
}

}  // namespace
}  // namespace lumbra::library
