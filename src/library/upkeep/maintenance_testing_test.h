// Helpers of the tests of the database copies, backups, compaction and
// restores: a library with a settable clock, a table of probe rows written
// through the write funnel, databases at older schema versions, and a look
// into a copy of the database.
#ifndef LUMBRA_LIBRARY_UPKEEP_MAINTENANCE_TESTING_TEST_H_
#define LUMBRA_LIBRARY_UPKEEP_MAINTENANCE_TESTING_TEST_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/paths.h"
#include "core/format.h"
#include "library/library_internal.h"
#include "library/model/clone.h"
#include "library/library.h"
#include "library/model/schema.h"
#include "library/model/setlist_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/open.h"
#include "testutil/testutil.h"

namespace lumbra::library::maintenance_testing {

namespace sqlitedb = store::sqlitedb;

// Local noon of a day: its local date is that day in every time zone rule.
inline core::Time LocalNoon(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// A clock that stands still until it is moved.
struct TestClock {
  std::shared_ptr<core::Time> now =
      std::make_shared<core::Time>(LocalNoon(2024, 3, 1));
  Clock Fn() const {
    return [t = now] { return *t; };
  }
  void Set(core::Time t) const { *now = t; }
  void AddDays(int days) const { *now += std::chrono::hours(24 * days); }
};

using core::Exists;

// The names in a folder, sorted ("" entries never).
inline std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether any name in dir begins with "." and ends with ".tmp" or ends with
// ".partial": a temporary file left behind.
inline bool HasTemporary(const std::string& dir) {
  for (const std::string& n : Names(dir)) {
    if ((n.starts_with(".") && n.ends_with(".tmp")) ||
        n.ends_with(".partial")) {
      return true;
    }
  }
  return false;
}

// The library's migrations.
inline std::vector<sqlitedb::Migration> AllMigrations() {
  auto m = Migrations();
  EXPECT_TRUE(m.has_value());
  return m ? *m : std::vector<sqlitedb::Migration>{};
}

// Makes the database at path anew with only the first `count` migrations.
inline void MakeOldDatabase(const std::string& path, size_t count) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    ::unlink((path + suffix).c_str());
  }
  auto all = AllMigrations();
  std::vector<sqlitedb::Migration> first(all.begin(), all.begin() + count);
  auto c = sqlitedb::OpenWith(core::Context::Background(), path, first);
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  ASSERT_TRUE((*c)->Close());
}

// The user_version of the database file at path, opened read-only; -1 when
// it does not open.
inline int64_t VersionOf(const std::string& path) {
  auto c = sqlitedb::Conn::Open(path, /*read_only=*/true);
  if (!c) return -1;
  auto rows = (*c)->Query(core::Context::Background(), "PRAGMA user_version");
  (void)(*c)->Close();
  if (!rows || rows->rows.empty()) return -1;
  return sqlitedb::AsInt(rows->rows[0][0]);
}

// The probe rows of the database file at path, in order (opened read-only,
// on its own: a copy must hold them without its log).
inline std::vector<std::string> ProbesIn(const std::string& path) {
  std::vector<std::string> out;
  auto c = sqlitedb::Conn::Open(path, /*read_only=*/true);
  if (!c) return {"<does not open>"};
  auto rows = (*c)->Query(core::Context::Background(),
                          "SELECT x FROM probe ORDER BY rowid");
  (void)(*c)->Close();
  if (!rows) return {"<no probe table>"};
  for (const auto& r : rows->rows) out.push_back(sqlitedb::AsString(r[0]));
  return out;
}

// Writes probe rows through the write funnel (the table is made when
// missing); pad adds that many bytes of blob to each row.
inline void AddProbes(Library& lib, const std::vector<std::string>& xs,
                      size_t pad = 0) {
  auto ctx = core::Context::Background();
  auto r = internal::Change(
      lib, ctx, 0, [&]() -> core::Result<std::vector<std::string>> {
        auto made = internal::Writer(lib).Exec(
            ctx, "CREATE TABLE IF NOT EXISTS probe (x TEXT, pad BLOB)");
        if (!made) return core::Fail(made.error());
        for (const std::string& x : xs) {
          auto in = internal::Writer(lib).Exec(
              ctx,
              "INSERT INTO probe (x, pad) VALUES (?, "
              "zeroblob(?))",
              {x, static_cast<int64_t>(pad)});
          if (!in) return core::Fail(in.error());
        }
        return {};
      });
  ASSERT_TRUE(r.has_value()) << r.error().Message();
}

// The probe rows as the library's writer sees them.
inline std::vector<std::string> Probes(Library& lib) {
  std::vector<std::string> out;
  auto rows = internal::Writer(lib).Query(core::Context::Background(),
                                          "SELECT x FROM probe ORDER BY rowid");
  if (!rows) return {"<no probe table>"};
  for (const auto& r : rows->rows) out.push_back(sqlitedb::AsString(r[0]));
  return out;
}

// A clone that always fails as a file system without clones does.
inline core::Result<void> NoClone(const std::string&, const std::string&) {
  return core::Fail(core::Errorf("clone: %w", core::ErrNotSupported));
}

// A library "A.lumbralib" made in a temporary folder, with a test clock.
class LibraryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Join("A.lumbralib");
    auto lib = Create(ctx_, dir_, "A", options());
    ASSERT_TRUE(lib.has_value()) << lib.error().Message();
    lib_ = *lib;
  }
  void TearDown() override {
    if (lib_) (void)lib_->Close();
  }

  Options options() const {
    Options o;
    o.now = clock_.Fn();
    return o;
  }
  // Closes the library and opens its folder again.
  void Reopen() {
    ASSERT_TRUE(lib_->Close());
    auto lib = Open(ctx_, dir_, options());
    ASSERT_TRUE(lib.has_value()) << lib.error().Message();
    lib_ = *lib;
  }
  std::string backupDir() const { return dir_ + "/backup"; }
  std::string dbPath() const { return dir_ + "/kov.db"; }

  core::Context ctx_ = core::Context::Background();
  testutil::TempDir tmp_;
  TestClock clock_;
  std::string dir_;
  std::shared_ptr<Library> lib_;
};

}  // namespace lumbra::library::maintenance_testing

#endif  // LUMBRA_LIBRARY_UPKEEP_MAINTENANCE_TESTING_TEST_H_
