// The fixture of the repair tests: a library with real sidecars in a
// temporary folder, items ingested from small files, and helpers to count
// rows, to take the database away and to run the repair.
#ifndef LUMBRA_LIBRARY_UPKEEP_REPAIR_TESTING_TEST_H_
#define LUMBRA_LIBRARY_UPKEEP_REPAIR_TESTING_TEST_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/paths.h"
#include "library/ingest/ingest.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/upkeep/maintenance_testing_test.h"
#include "library/upkeep/repair.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "testutil/testutil.h"

namespace lumbra::library::repair_testing {

namespace sqlitedb = store::sqlitedb;
using maintenance_testing::Names;
using maintenance_testing::TestClock;

inline const core::Context kCtx = core::Context::Background();

// The names in a folder that begin with prefix.
inline std::vector<std::string> NamesWith(const std::string& dir,
                                          const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& n : Names(dir)) {
    if (n.starts_with(prefix)) out.push_back(n);
  }
  return out;
}

class RepairFixture : public ::testing::Test {
 protected:
  RepairFixture() {
    std::error_code ec;
    root_ = std::filesystem::canonical(tmp_.Dir(), ec).string();
    dir_ = root_ + "/R.lumbralib";
    std::filesystem::create_directories(root_ + "/src");
    auto lib = Create(kCtx, dir_, "R", options());
    EXPECT_TRUE(lib) << lib.error().Message();
    if (lib) lib_ = *lib;
  }
  ~RepairFixture() override {
    if (lib_ != nullptr) (void)lib_->Close();
  }

  Options options() const {
    Options o;
    o.now = clock_.Fn();
    return o;
  }

  // Ingests a file of that content under that name; returns the item.
  Item Add(const std::string& name, const std::string& content,
           const IngestOptions& opts = {}) {
    std::string path = root_ + "/src/" + name;
    testutil::WriteFile(path, content);
    auto r = Ingest(*lib_, kCtx, path, opts);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? r->Item : Item{};
  }

  // One integer of a query on the open library's writer (-1 on failure).
  int64_t Int(const std::string& sql, const sqlitedb::Args& args = {}) {
    auto rows = internal::Writer(*lib_).Query(kCtx, sql, args);
    EXPECT_TRUE(rows) << sql << ": " << rows.error().Message();
    if (!rows || rows->rows.empty()) return -1;
    return sqlitedb::AsInt(rows->rows[0][0]);
  }
  std::string Str(const std::string& sql, const sqlitedb::Args& args = {}) {
    auto rows = internal::Writer(*lib_).Query(kCtx, sql, args);
    EXPECT_TRUE(rows) << sql << ": " << rows.error().Message();
    if (!rows || rows->rows.empty()) return "<none>";
    return sqlitedb::AsString(rows->rows[0][0]);
  }
  void Exec(const std::string& sql, const sqlitedb::Args& args = {}) {
    auto r = internal::Writer(*lib_).Exec(kCtx, sql, args);
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }

  // Closes the library.
  void Close() {
    if (lib_ != nullptr) ASSERT_TRUE(lib_->Close());
    lib_.reset();
  }
  // Closes the library and removes its database files.
  void DropDatabase() {
    Close();
    for (const char* s : {"", "-wal", "-shm"}) {
      ::unlink((dir_ + "/kov.db" + s).c_str());
    }
  }
  // Repairs the closed library.
  RepairResult Repair(const core::Context& ctx = kCtx,
                      const RepairProgress& progress = {}) {
    return RepairWith(ctx, dir_, options(), progress);
  }
  // Opens the library again.
  void Reopen() {
    auto lib = Open(kCtx, dir_, options());
    ASSERT_TRUE(lib) << lib.error().Message();
    lib_ = *lib;
  }

  std::string itemJSON(const std::string& id) const {
    return dir_ + "/items/" + id + "/item.json";
  }
  std::string backupDir() const { return dir_ + "/backup"; }

  testutil::TempDir tmp_;
  std::string root_;
  std::string dir_;
  TestClock clock_;
  std::shared_ptr<Library> lib_;
};

}  // namespace lumbra::library::repair_testing

#endif  // LUMBRA_LIBRARY_UPKEEP_REPAIR_TESTING_TEST_H_
