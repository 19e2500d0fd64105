#include "library/library_internal.h"
#include "library/upkeep/restore.h"
#include "library/upkeep/restore_internal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/format.h"
#include "library/upkeep/backup.h"
#include "library/upkeep/maintenance_testing_test.h"
#include "library/upgrade_copy.h"
#include "library/upgrade_copy_internal.h"
#include "library/model/clone_internal.h"

namespace lumbra::library {
namespace {

using namespace maintenance_testing;  // NOLINT

class RestoreBackupTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    AddProbes(*lib_, {"kept"});
    auto b = Backup(*lib_, ctx_, false);
    ASSERT_FALSE(b.Err);
    backup_ = b.Path;
    AddProbes(*lib_, {"added later"});
    clock_.Set(LocalNoon(2024, 3, 2) + std::chrono::seconds(3723));
  }

  // The host that records what the restore asked of it.
  RestoreHost host() {
    RestoreHost h;
    h.options = options();
    h.now = clock_.Fn();
    h.release = [this] {
      // Called while the library is still open.
      released_open_ = internal::Change(*lib_, ctx_, 0, [] {
                         return core::Result<std::vector<std::string>>();
                       }).has_value();
      ++released_;
    };
    h.use = [this](std::shared_ptr<Library> lib) -> core::Result<void> {
      used_ = lib;
      return {};
    };
    return h;
  }

  // Takes the library the restore handed over as the fixture's.
  void TakeUsed() {
    ASSERT_TRUE(used_);
    lib_ = used_;
  }

  std::string savePath() const {
    return backupDir() + "/kov-before-restore-20240302-130203.db";
  }

  std::string backup_;
  int released_ = 0;
  bool released_open_ = false;
  std::shared_ptr<Library> used_;
};

TEST_F(RestoreBackupTest, SavesTheDatabaseThenRestores) {
  // Item folders written after the backup: one with its sidecar, one
  // without, and a hidden one.
  testutil::WriteFile(dir_ + "/items/01HNEWITEM/item.json", "{}");
  testutil::WriteFile(dir_ + "/items/01HNOSIDECAR/file.jpg", "x");
  testutil::WriteFile(dir_ + "/items/.partial-01H/item.json", "{}");
  auto old = lib_;

  auto r = restoreBackup(ctx_, lib_, backup_, host());
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_EQ(r.Report.Saved, savePath());
  EXPECT_EQ(r.Report.Unindexed, 1);
  EXPECT_EQ(r.Report.Items, 0);
  EXPECT_EQ(released_, 1);
  EXPECT_TRUE(released_open_);

  // The save holds the database as it was just before.
  EXPECT_EQ(ProbesIn(savePath()),
            (std::vector<std::string>{"kept", "added later"}));
  // The old library is closed; the new one reads the backup.
  EXPECT_TRUE(core::Is(
      internal::Change(*old, ctx_, 0,
                       [] { return core::Result<std::vector<std::string>>(); })
          .error(),
      core::ErrLibraryClosed));
  TakeUsed();
  EXPECT_EQ(Probes(*lib_), std::vector<std::string>{"kept"});
  // The backup itself is left as it was.
  EXPECT_EQ(ProbesIn(backup_), std::vector<std::string>{"kept"});
}

TEST_F(RestoreBackupTest, TwoRestoresInOneSecondKeepBothSaves) {
  ASSERT_FALSE(restoreBackup(ctx_, lib_, backup_, host()).Err);
  TakeUsed();
  auto second = restoreBackup(ctx_, lib_, backup_, host());
  ASSERT_FALSE(second.Err) << second.Err->Message();
  TakeUsed();
  EXPECT_EQ(second.Report.Saved,
            backupDir() + "/kov-before-restore-20240302-130203 2.db");
  // The first save still holds the database from before both restores.
  EXPECT_EQ(ProbesIn(savePath()),
            (std::vector<std::string>{"kept", "added later"}));
  EXPECT_EQ(ProbesIn(second.Report.Saved), std::vector<std::string>{"kept"});
}

TEST_F(RestoreBackupTest, RefusedPathsChangeNothing) {
  testutil::TempDir other;
  testutil::WriteFile(other.Join("B.lumbralib/backup/kov-2024-03-01.db"), "x");
  const std::vector<std::string> own = {
      "kov-broken-20240301-120000.db",
      "kov-before-restore-20240301-120000.db",
      "kov-before-v3.db",
      // Begins as a daily backup but is none: a log file is not a database.
      "kov-2024-03-01.db-wal",
  };
  for (const auto& n : own) testutil::WriteFile(backupDir() + "/" + n, "x");
  testutil::WriteFile(backupDir() + "/old/kov-2024-01-01.db", "x");
  ASSERT_EQ(
      ::symlink(other.Join("B.lumbralib/backup/kov-2024-03-01.db").c_str(),
                (backupDir() + "/kov-2024-02-01.db").c_str()),
      0);
  std::vector<std::string> paths = {
      other.Join("B.lumbralib/backup/kov-2024-03-01.db"),
      backupDir() + "/old/kov-2024-01-01.db",
      backupDir() + "/kov-2024-02-01.db",
      dir_ + "/kov.db",
      "kov-2024-03-01.db",
  };
  for (const auto& n : own) paths.push_back(backupDir() + "/" + n);
  const auto before = Names(backupDir());
  for (const auto& p : paths) {
    SCOPED_TRACE(p);
    auto r = restoreBackup(ctx_, lib_, p, host());
    ASSERT_TRUE(r.Err.has_value());
    EXPECT_TRUE(core::Is(*r.Err, core::ErrInvalidRequest)) << r.Err->Message();
    EXPECT_EQ(r.Err->Message(),
              core::Sprintf("library: %s is not a backup of this library: "
                            "invalid request",
                            p));
  }
  EXPECT_EQ(released_, 0);
  EXPECT_EQ(Names(backupDir()), before);
  EXPECT_EQ(Probes(*lib_), (std::vector<std::string>{"kept", "added later"}));

  auto missing =
      restoreBackup(ctx_, lib_, backupDir() + "/kov-2020-01-01.db", host());
  ASSERT_TRUE(missing.Err.has_value());
  EXPECT_TRUE(core::Is(*missing.Err, core::ErrNotFound));
  EXPECT_EQ(released_, 0);
}

TEST_F(RestoreBackupTest, ADamagedBackupPutsTheSaveBack) {
  const std::string damaged = backupDir() + "/kov-2024-02-01.db";
  testutil::WriteFile(damaged, std::string(8192, 'x'));
  auto r = restoreBackup(ctx_, lib_, damaged, host());
  ASSERT_TRUE(r.Err.has_value());
  EXPECT_TRUE(r.Err->Message().starts_with("library: the backup: "))
      << r.Err->Message();
  EXPECT_EQ(r.Report.Saved, savePath());
  EXPECT_EQ(r.Report.Items, 0);
  // The library is open again on the database it had.
  TakeUsed();
  EXPECT_EQ(Probes(*lib_), (std::vector<std::string>{"kept", "added later"}));
}

TEST_F(RestoreBackupTest, AFailedSaveChangesNothing) {
  auto [ctx, cancel] = core::WithCancel(ctx_);
  cancel();
  auto r = restoreBackup(ctx, lib_, backup_, host(), DiskOps{.clone = NoClone});
  ASSERT_TRUE(r.Err.has_value());
  EXPECT_TRUE(r.Err->Message().starts_with(
      "library: saving the index before the restore: "));
  EXPECT_TRUE(core::Is(*r.Err, core::ErrCancelled));
  EXPECT_EQ(r.Report.Saved, savePath());
  EXPECT_FALSE(Exists(savePath()));
  EXPECT_EQ(released_, 0);
  EXPECT_EQ(Probes(*lib_), (std::vector<std::string>{"kept", "added later"}));
}

TEST_F(RestoreBackupTest, AnOlderBackupIsUpgraded) {
  const std::string old = backupDir() + "/kov-2024-01-01.db";
  MakeOldDatabase(old, 20);
  auto r = restoreBackup(ctx_, lib_, old, host());
  ASSERT_FALSE(r.Err) << r.Err->Message();
  TakeUsed();
  EXPECT_EQ(VersionOf(dbPath()), kSchemaVersion);
  // Its upgrade kept a copy of it as it came.
  EXPECT_EQ(VersionOf(backupDir() + "/" + preMigrateName(kSchemaVersion)), 20);
}

TEST_F(RestoreBackupTest, OnlyTheNewestSavesStay) {
  for (int d = 1; d <= 4; ++d) {
    testutil::WriteFile(
        backupDir() +
            core::Sprintf("/kov-before-restore-2024020%d-100000.db", d),
        "save");
  }
  auto r = restoreBackup(ctx_, lib_, backup_, host());
  ASSERT_FALSE(r.Err) << r.Err->Message();
  TakeUsed();
  std::vector<std::string> saves;
  for (const auto& n : Names(backupDir())) {
    if (n.starts_with("kov-before-restore-")) saves.push_back(n);
  }
  EXPECT_EQ(saves, (std::vector<std::string>{
                       "kov-before-restore-20240203-100000.db",
                       "kov-before-restore-20240204-100000.db",
                       "kov-before-restore-20240302-130203.db"}));
}

TEST(PutIndexTest, ReplacesTheDatabaseAndItsLog) {
  testutil::TempDir tmp;
  testutil::WriteFile(tmp.Join("kov.db"), "old");
  testutil::WriteFile(tmp.Join("kov.db-wal"), "old log");
  testutil::WriteFile(tmp.Join("kov.db-shm"), "old index");
  testutil::WriteFile(tmp.Join("copy.db"), "new");
  for (bool clones : {false, true}) {
    SCOPED_TRACE(clones);
    DiskOps ops;
    if (clones) {
      ops.clone = [](const std::string& from, const std::string& to) {
        return copyFile(core::Context::Background(), from, to);
      };
    } else {
      ops.clone = NoClone;
    }
    ASSERT_TRUE(putIndex(tmp.Path(), tmp.Join("copy.db"), ops));
    EXPECT_EQ(Names(tmp.Path()),
              (std::vector<std::string>{"copy.db", "kov.db"}));
    EXPECT_EQ(testutil::ReadFile(tmp.Join("kov.db")), "new");
    EXPECT_EQ(testutil::ModeOf(tmp.Join("kov.db")), 0644);
    testutil::WriteFile(tmp.Join("kov.db"), "old");
  }
  // A copy that cannot be made leaves the database as it was; so does a
  // link or a pipe in the copy's place, which is never followed or read.
  ASSERT_EQ(::symlink(tmp.Join("copy.db").c_str(), tmp.Join("link.db").c_str()),
            0);
  ASSERT_EQ(::mkfifo(tmp.Join("pipe.db").c_str(), 0644), 0);
  for (const char* name : {"missing.db", "link.db", "pipe.db"}) {
    for (bool clones : {false, true}) {
      SCOPED_TRACE(std::string(name) + (clones ? " cloned" : " copied"));
      DiskOps ops;
      if (!clones) ops.clone = NoClone;
      EXPECT_FALSE(putIndex(tmp.Path(), tmp.Join(name), ops));
      EXPECT_EQ(testutil::ReadFile(tmp.Join("kov.db")), "old");
      EXPECT_FALSE(HasTemporary(tmp.Path()));
    }
  }
}

// Makes every write past `bytes` in a file fail (EFBIG) while it lives, as a
// volume that fills up in the middle of a copy.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_signal_);
  }

 private:
  struct rlimit old_;
  sighandler_t old_signal_;
};

TEST(PutIndexTest, AFailedCopyKeepsTheDatabaseAndItsLog) {
  testutil::TempDir tmp;
  // Larger than the limit below, so that its copy breaks off midway.
  testutil::WriteFile(tmp.Join("big.db"), std::string(3 << 20, 'n'));
  ASSERT_EQ(::symlink(tmp.Join("big.db").c_str(), tmp.Join("link.db").c_str()),
            0);
  ASSERT_EQ(::mkfifo(tmp.Join("pipe.db").c_str(), 0644), 0);
  const std::string big = tmp.Join("big.db");
  DiskOps cloning{.clone = [](const std::string& from, const std::string& to) {
    return copyFile(core::Context::Background(), from, to);
  }};
  struct Case {
    const char* what;
    std::string source;
    bool full;  // the volume fills up during the copy
  };
  const Case cases[] = {
      {"missing", tmp.Join("missing.db"), false},
      {"a link", tmp.Join("link.db"), false},
      {"a pipe", tmp.Join("pipe.db"), false},
      {"the disk fills up", big, true},
  };
  for (const auto& c : cases) {
    for (bool clones : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (clones ? " cloned" : " copied"));
      testutil::WriteFile(tmp.Join("kov.db"), "old");
      testutil::WriteFile(tmp.Join("kov.db-wal"), "old log");
      testutil::WriteFile(tmp.Join("kov.db-shm"), "old index");
      DiskOps ops = clones ? cloning : DiskOps{.clone = NoClone};
      core::Result<void> r;
      if (c.full) {
        FileSizeLimit limit(1 << 20);
        r = putIndex(tmp.Path(), c.source, ops);
      } else {
        r = putIndex(tmp.Path(), c.source, ops);
      }
      EXPECT_FALSE(r.has_value());
      // The database is whole: the file and the log not yet moved into it.
      EXPECT_EQ(testutil::ReadFile(tmp.Join("kov.db")), "old");
      EXPECT_EQ(testutil::ReadFile(tmp.Join("kov.db-wal")), "old log");
      EXPECT_EQ(testutil::ReadFile(tmp.Join("kov.db-shm")), "old index");
      EXPECT_FALSE(HasTemporary(tmp.Path()));
    }
  }
}

}  // namespace
}  // namespace lumbra::library
