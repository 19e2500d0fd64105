// Backups made one after another by a child process that is killed at points
// spread over them, half through a clone and half through the byte copy:
// the library opens afterwards with a whole database and no temporary file
// left, and every backup there is is a whole copy of the database.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/context.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/clone_internal.h"
#include "library/upkeep/backup.h"
#include "library/upkeep/maintenance_testing_test.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "testutil/child.h"

namespace lumbra::library {
namespace {

using namespace maintenance_testing;  // NOLINT
using Clock = std::chrono::steady_clock;

const core::Context kCtx = core::Context::Background();

// How many times a child is killed.
constexpr int kKills = 30;
// A child makes at most this many backups; the kills come long before.
constexpr int kMaxBackups = 40;
// The bound of the wait for the child's first sign.
constexpr auto kStartBound = std::chrono::seconds(30);
// The probe rows of the library, padded so that a copy takes a while.
const std::vector<std::string> kProbes = {"a", "b", "c", "d"};
constexpr size_t kPad = 256 * 1024;

// How the n-th backup copies: a clone (stood for by a byte copy into the
// clone's file, which a kill can cut short too) or the byte copy of
// atomicfile.
DiskOps OpsOf(int n) {
  if (n % 2 == 1) return DiskOps{.clone = NoClone};
  return DiskOps{.clone = [](const std::string& from, const std::string& to) {
    return copyFile(core::Context::Background(), from, to);
  }};
}

// The clock of run k's child: each backup on a day of its own, later runs
// on later days, so that new backups come and old ones are pruned.
Options OptionsOfRun(int k, std::shared_ptr<int> day) {
  Options o;
  core::Time base = LocalNoon(2024, 3, 1) + std::chrono::hours(24 * 50 * k);
  o.now = [base, day] { return base + std::chrono::hours(24 * *day); };
  return o;
}

// The child: opens the library, signals the parent, then makes backups one
// after another.
void BackUpUntilKilled(const std::string& dir, int k, int fd) {
  auto day = std::make_shared<int>(0);
  auto lib = Open(kCtx, dir, OptionsOfRun(k, day));
  if (!lib) ::_exit(2);
  if (!testutil::WriteAll(fd, "s")) ::_exit(3);
  for (int n = 0; n < kMaxBackups; ++n, ++*day) {
    BackupResult b = Backup(**lib, kCtx, true, OpsOf(n));
    if (b.Err) ::_exit(4);
  }
}

std::string IntegrityOf(sqlitedb::Conn& conn) {
  auto rows = conn.Query(kCtx, "PRAGMA integrity_check");
  if (!rows) return rows.error().Message();
  if (rows->rows.empty()) return "<no answer>";
  return sqlitedb::AsString(rows->rows[0][0]);
}

// The integrity of the database file at path, opened read-only on its own.
std::string IntegrityOfFile(const std::string& path) {
  auto conn = sqlitedb::Conn::Open(path, /*read_only=*/true);
  if (!conn) return conn.error().Message();
  std::string out = IntegrityOf(**conn);
  (void)(*conn)->Close();
  return out;
}

// A file as it stands: the backups checked once need no second look.
std::pair<ino_t, int64_t> Identity(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                         st.st_mtim.tv_nsec};
}

class BackupCrashTest : public LibraryFixture {};

TEST_F(BackupCrashTest, WhatAKilledBackupLeavesIsClearedAtOpen) {
  AddProbes(*lib_, kProbes, kPad);
  // How long a backup of each kind takes here, to spread the kills over.
  Clock::time_point t0 = Clock::now();
  for (int n = 0; n < 2; ++n) {
    BackupResult b = Backup(*lib_, ctx_, true, OpsOf(n));
    ASSERT_FALSE(b.Err) << b.Err->Message();
  }
  const Clock::duration two = Clock::now() - t0;
  // The library is the child's while it runs.
  ASSERT_TRUE(lib_->Close());
  lib_.reset();

  std::map<std::string, std::pair<ino_t, int64_t>> checked;
  int killed = 0;
  for (int k = 0; k < kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    Clock::duration delay = two * k / kKills;  // up to two backups
    testutil::Child child(
        [this, k](int fd) { BackUpUntilKilled(dir_, k, fd); });
    ASSERT_TRUE(child.Running());
    ASSERT_TRUE(child.WaitSignal(kStartBound));
    if (child.KillAfter(delay)) ++killed;

    auto lib = Open(ctx_, dir_, options());
    ASSERT_TRUE(lib) << lib.error().Message();
    EXPECT_EQ(IntegrityOf(internal::Writer(**lib)), "ok");
    EXPECT_FALSE(HasTemporary(dir_));
    EXPECT_FALSE(HasTemporary(backupDir()));
    auto backups = Backups(**lib);
    ASSERT_TRUE(backups) << backups.error().Message();
    EXPECT_LE(backups->size(), kBackupsKept + 1);  // a kill may come first
    for (const std::string& path : *backups) {
      auto id = Identity(path);
      if (checked[path] == id) continue;
      EXPECT_EQ(IntegrityOfFile(path), "ok") << path;
      EXPECT_EQ(ProbesIn(path), kProbes) << path;
      checked[path] = id;
    }
    EXPECT_EQ(Probes(**lib), kProbes);
    ASSERT_TRUE((*lib)->Close());
  }
  // Nearly every child was killed while it worked, not after its end.
  EXPECT_GE(killed, kKills * 3 / 4);
}

}  // namespace
}  // namespace lumbra::library
