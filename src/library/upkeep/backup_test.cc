#include "library/library_internal.h"
#include "library/upkeep/backup.h"
#include "library/upkeep/backup_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "atomicfile/write.h"
#include "core/format.h"
#include "core/paths.h"
#include "library/copydb.h"
#include "library/upkeep/maintenance_testing_test.h"
#include "library/model/clone_internal.h"

namespace lumbra::library {
namespace {

using namespace maintenance_testing;  // NOLINT

class DailyBackupTest : public LibraryFixture {};

TEST_F(DailyBackupTest, OneCopyADay) {
  AddProbes(*lib_, {"a", "b"});
  auto first = Backup(*lib_, ctx_, false);
  ASSERT_FALSE(first.Err) << first.Err->Message();
  EXPECT_EQ(first.Path, backupDir() + "/kov-2024-03-01.db");
  EXPECT_TRUE(first.Made);
  // A complete database on its own: the rows still in the log are in it.
  EXPECT_EQ(ProbesIn(first.Path), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(testutil::ModeOf(first.Path), 0644);

  AddProbes(*lib_, {"c"});
  auto second = Backup(*lib_, ctx_, false);
  ASSERT_FALSE(second.Err);
  EXPECT_EQ(second.Path, first.Path);
  EXPECT_FALSE(second.Made);
  EXPECT_EQ(ProbesIn(first.Path), (std::vector<std::string>{"a", "b"}));

  // Forced, the day's file is written anew.
  auto forced = Backup(*lib_, ctx_, true);
  ASSERT_FALSE(forced.Err);
  EXPECT_TRUE(forced.Made);
  EXPECT_EQ(ProbesIn(first.Path), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(HasTemporary(backupDir()));
}

TEST_F(DailyBackupTest, TheSevenNewestStay) {
  // Names that are not daily backups are never listed nor pruned.
  testutil::WriteFile(backupDir() + "/kov-notes.db", "notes");
  testutil::WriteFile(backupDir() + "/kov-before-v3.db", "copy");
  // An old daily backup from elsewhere counts like the others.
  testutil::WriteFile(backupDir() + "/kov-2024-01-01.db", "old");
  std::vector<std::string> made;
  for (int day = 0; day < 8; ++day) {
    auto b = Backup(*lib_, ctx_, false);
    ASSERT_FALSE(b.Err) << b.Err->Message();
    ASSERT_TRUE(b.Made);
    made.push_back(b.Path);
    clock_.AddDays(1);
  }
  // Eight made, plus the old one: the seven newest made stay.
  auto list = Backups(*lib_);
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> want(made.rbegin(), made.rbegin() + 7);
  EXPECT_EQ(*list, want);
  EXPECT_FALSE(Exists(made.front()));
  EXPECT_FALSE(Exists(backupDir() + "/kov-2024-01-01.db"));
  EXPECT_TRUE(Exists(backupDir() + "/kov-notes.db"));
  EXPECT_TRUE(Exists(backupDir() + "/kov-before-v3.db"));
  EXPECT_EQ(made.back(), backupDir() + "/kov-2024-03-08.db");
}

TEST_F(DailyBackupTest, ANewBackupStaysWhenTheClockWentBack) {
  // Eight backups dated after today, as a clock that ran ahead left them.
  std::vector<std::string> ahead;
  for (int day = 1; day <= 8; ++day) {
    ahead.push_back(core::Sprintf("kov-2030-01-%02d.db", day));
    testutil::WriteFile(backupDir() + "/" + ahead.back(), "ahead");
  }
  AddProbes(*lib_, {"today"});
  auto b = Backup(*lib_, ctx_, false);
  ASSERT_FALSE(b.Err) << b.Err->Message();
  ASSERT_TRUE(b.Made);
  // The backup just made is there to restore, besides the seven newest.
  std::vector<std::string> want(ahead.begin() + 1, ahead.end());
  want.insert(want.begin(), "kov-2024-03-01.db");
  EXPECT_EQ(Names(backupDir()), want);
  EXPECT_EQ(ProbesIn(b.Path), std::vector<std::string>{"today"});
}

TEST_F(DailyBackupTest, Names) {
  struct Case {
    const char* name;
    bool daily;
  };
  const Case cases[] = {
      {"kov-2024-01-01.db", true},
      {"kov-2.db", true},
      {"kov-notes.db", false},
      {"kov-2024-01-01.db-wal", false},
      {"kov-before-v3.db", false},
      {"kov-broken-20240101-120000.db", false},
      {"kov-before-restore-20240101-120000.db", false},
      {"xkov-2024-01-01.db", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isBackupName(c.name), c.daily) << c.name;
  EXPECT_EQ(restoreSaveName(LocalNoon(2024, 2, 29) + std::chrono::seconds(61)),
            "kov-before-restore-20240229-120101.db");
  EXPECT_EQ(backupName(*lib_), "kov-2024-03-01.db");
}

TEST_F(DailyBackupTest, ListingWithoutTheFolder) {
  std::filesystem::remove_all(backupDir());
  auto list = Backups(*lib_);
  ASSERT_FALSE(list.has_value());
  EXPECT_TRUE(core::Is(list.error(), core::ErrNotFound));
  // Backup makes the folder again.
  auto b = Backup(*lib_, ctx_, false);
  ASSERT_FALSE(b.Err) << b.Err->Message();
  EXPECT_TRUE(Exists(b.Path));
}

TEST_F(DailyBackupTest, AnInterruptedBackupLeavesNothingHalfMade) {
  // Big enough for several chunks of the byte copy.
  AddProbes(*lib_, {"a", "b", "c"}, 1 << 20);
  // An earlier backup of the day stands where the forced one goes.
  const std::string path = backupDir() + "/kov-2024-03-01.db";
  testutil::WriteFile(path, "the earlier backup");

  auto [ctx, cancel] = core::WithCancel(ctx_);
  int chunks = 0;
  DiskOps ops{.clone = NoClone, .progress = [&, cancel = cancel](int64_t) {
                ++chunks;
                cancel();
              }};
  auto b = Backup(*lib_, ctx, true, ops);
  ASSERT_TRUE(b.Err.has_value());
  EXPECT_TRUE(core::Is(*b.Err, core::ErrCancelled)) << b.Err->Message();
  EXPECT_TRUE(b.Err->Message().starts_with("library: backup: "));
  EXPECT_EQ(b.Path, "");
  EXPECT_FALSE(b.Made);
  EXPECT_EQ(chunks, 1);
  // The destination is untouched and no temporary file is left.
  EXPECT_EQ(testutil::ReadFile(path), "the earlier backup");
  EXPECT_FALSE(HasTemporary(backupDir()));
  // The library's database is as it was and still takes writes.
  EXPECT_EQ(Probes(*lib_), (std::vector<std::string>{"a", "b", "c"}));
  AddProbes(*lib_, {"d"});
  Reopen();
  EXPECT_EQ(Probes(*lib_), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(DailyBackupTest, ABusyLogStopsTheCopy) {
  AddProbes(*lib_, {"a"});
  // A reader keeps an old snapshot, so the log cannot be emptied.
  auto reader = sqlitedb::Conn::Open(dbPath(), /*read_only=*/true);
  ASSERT_TRUE(reader.has_value()) << reader.error().Message();
  ASSERT_TRUE((*reader)->Exec(ctx_, "BEGIN"));
  ASSERT_TRUE((*reader)->Query(ctx_, "SELECT COUNT(*) FROM probe"));
  AddProbes(*lib_, {"b"});
  // The writer gives up at once instead of waiting for the reader.
  ASSERT_TRUE(internal::Writer(*lib_).Query(ctx_, "PRAGMA busy_timeout = 0"));

  for (bool clones : {false, true}) {
    SCOPED_TRACE(clones);
    DiskOps ops;
    if (!clones) ops.clone = NoClone;
    auto b = Backup(*lib_, ctx_, false, ops);
    ASSERT_TRUE(b.Err.has_value());
    EXPECT_EQ(b.Err->Message(),
              "library: backup: the WAL could not be checkpointed (busy)");
    EXPECT_TRUE(core::Is(*b.Err, core::ErrBusy));
    EXPECT_EQ(b.Path, "");
    EXPECT_FALSE(b.Made);
    EXPECT_EQ(Names(backupDir()), std::vector<std::string>{});
  }

  // Once the reader is done the next pass makes the backup.
  ASSERT_TRUE((*reader)->Exec(ctx_, "COMMIT"));
  ASSERT_TRUE((*reader)->Close());
  auto b = Backup(*lib_, ctx_, false);
  ASSERT_FALSE(b.Err) << b.Err->Message();
  EXPECT_TRUE(b.Made);
  EXPECT_EQ(ProbesIn(b.Path), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DailyBackupTest, ClonesWhenTheFileSystemCan) {
  AddProbes(*lib_, {"a"});
  // A clone that stands for one of a copy-on-write file system.
  std::vector<std::string> cloned;
  DiskOps ops{.clone = [&](const std::string& from, const std::string& to) {
    cloned.push_back(to);
    return copyFile(core::Context::Background(), from, to);
  }};
  auto b = Backup(*lib_, ctx_, false, ops);
  ASSERT_FALSE(b.Err) << b.Err->Message();
  ASSERT_EQ(cloned.size(), 1u);
  // The clone was made under a hidden name beside the destination.
  EXPECT_TRUE(cloned[0].starts_with(backupDir() + "/.kov-2024-03-01.db."));
  EXPECT_TRUE(cloned[0].ends_with(".tmp"));
  // Named as atomic writes name theirs, so that an open clears it when a
  // kill left it.
  EXPECT_TRUE(atomicfile::IsTempName(core::Base(cloned[0]))) << cloned[0];
  EXPECT_EQ(ProbesIn(b.Path), std::vector<std::string>{"a"});
  EXPECT_EQ(testutil::ModeOf(b.Path), 0644);
  EXPECT_FALSE(HasTemporary(backupDir()));
}

TEST_F(DailyBackupTest, RealFileSystemClonesOrCopies) {
  // Whatever this volume supports, the default calls make a backup.
  AddProbes(*lib_, {"a"});
  auto b = Backup(*lib_, ctx_, false);
  ASSERT_FALSE(b.Err) << b.Err->Message();
  EXPECT_EQ(ProbesIn(b.Path), std::vector<std::string>{"a"});
}

TEST_F(DailyBackupTest, Snapshots) {
  AddProbes(*lib_, {"a"});
  const std::string dest = tmp_.Join("snap.db");
  ASSERT_TRUE(SnapshotDB(*lib_, ctx_, dest));
  EXPECT_EQ(ProbesIn(dest), std::vector<std::string>{"a"});

  auto missing = SnapshotDB(*lib_, ctx_, tmp_.Join("no/such/folder/snap.db"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Message().starts_with("library: snapshot: "));

  ASSERT_TRUE(lib_->Close());
  auto closed = SnapshotDB(*lib_, ctx_, dest);
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(core::Is(closed.error(), core::ErrLibraryClosed));
}

TEST(RestoreSavePruneTest, KeepsTheThreeNewestAndTheNewOne) {
  testutil::TempDir tmp;
  const std::vector<std::string> saves = {
      "kov-before-restore-20240105-100000.db",
      "kov-before-restore-20240104-100000.db",
      "kov-before-restore-20240103-100000.db",
      "kov-before-restore-20240102-100000.db",
      "kov-before-restore-20240101-100000.db",
  };
  for (const auto& n : saves) testutil::WriteFile(tmp.Join(n), "save");
  // The new one sorts oldest: the clock went back.
  const std::string fresh = "kov-before-restore-20230101-100000.db";
  testutil::WriteFile(tmp.Join(fresh), "save");
  // A folder of that form and other names are left alone.
  std::filesystem::create_directories(
      tmp.Join("kov-before-restore-20000101-000000.db"));
  testutil::WriteFile(tmp.Join("kov-2024-01-01.db"), "daily");

  ASSERT_TRUE(pruneRestoreSaves(tmp.Path(), tmp.Join(fresh)));
  EXPECT_EQ(Names(tmp.Path()),
            (std::vector<std::string>{"kov-2024-01-01.db",
                                      "kov-before-restore-20000101-000000.db",
                                      fresh, saves[2], saves[1], saves[0]}));
}

TEST(DailyBackupPruneTest, KeepsTheSevenNewestByName) {
  auto day = [](int d) { return core::Sprintf("kov-2024-01-%02d.db", d); };
  auto days = [&](int from, int to) {
    std::vector<std::string> out;
    for (int d = from; d <= to; ++d) out.push_back(day(d));
    return out;
  };
  // Names in the folder that are no daily backups.
  const std::vector<std::string> others = {
      "kov-notes.db", "kov-2024-01-01.db-wal", "kov-before-v3.db",
      "kov-before-restore-20240101-100000.db", "kov-broken-20240101-1.db"};
  struct Case {
    const char* what;
    std::vector<std::string> present;
    std::string spare;  // a name, or ""
    std::vector<std::string> gone;
  };
  const Case cases[] = {
      {"none", {}, "", {}},
      {"seven", days(1, 7), "", {}},
      {"eight: the oldest goes", days(1, 8), "", {day(1)}},
      {"ten: the three oldest go", days(1, 10), "", {day(1), day(2), day(3)}},
      {"the spared one stays though it is oldest",
       days(1, 9),
       day(1),
       {day(2)}},
      {"a spared one among the seven changes nothing",
       days(1, 9),
       day(9),
       {day(1), day(2)}},
      {"a year sorts before its months",
       {"kov-2023-12-31.db", day(1), day(2), day(3), day(4), day(5), day(6),
        day(7)},
       "",
       {"kov-2023-12-31.db"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir tmp;
    for (const auto& n : others) testutil::WriteFile(tmp.Join(n), "x");
    for (const auto& n : c.present) testutil::WriteFile(tmp.Join(n), "b");
    ASSERT_TRUE(
        pruneBackups(tmp.Path(), c.spare.empty() ? "" : tmp.Join(c.spare)));
    std::vector<std::string> want = others;
    for (const auto& n : c.present) {
      if (std::find(c.gone.begin(), c.gone.end(), n) == c.gone.end()) {
        want.push_back(n);
      }
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(tmp.Path()), want);
  }
}

TEST(DailyBackupPruneTest, JoinsRemovalFailures) {
  testutil::TempDir tmp;
  for (int d = 1; d <= 9; ++d) {
    testutil::WriteFile(tmp.Join(core::Sprintf("kov-2024-01-%02d.db", d)), "b");
  }
  // Two of the oldest cannot be removed: they are folders holding a file.
  for (const char* n : {"kov-2023-12-30.db", "kov-2023-12-31.db"}) {
    testutil::WriteFile(tmp.Join(n) + "/inside", "x");
  }
  auto r = pruneBackups(tmp.Path());
  ASSERT_FALSE(r.has_value());
  const std::string text = r.error().Message();
  EXPECT_NE(text.find("kov-2023-12-30.db"), std::string::npos) << text;
  EXPECT_NE(text.find("kov-2023-12-31.db"), std::string::npos) << text;
  auto left = backupNames(tmp.Path());
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->size(), 9u);  // seven kept and the two that stayed
  EXPECT_EQ(left->front(), "kov-2024-01-09.db");
  EXPECT_EQ((*left)[6], "kov-2024-01-03.db");
}

}  // namespace
}  // namespace lumbra::library
