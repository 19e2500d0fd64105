// The maintenance of a window's library: the repair with its backup and the
// empty view meanwhile, its estimate, the daily backups listed, and a
// backup restored, with the restores refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "library/derived/annotations.h"
#include "library/ingest/ingest.h"
#include "library/library_internal.h"
#include "library/manager/manager.h"
#include "library/manager/manager_testing_test.h"
#include "library/sidecar/sidecar.h"
#include "library/sidecar/sidecar_internal.h"
#include "library/upkeep/backup.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "testutil/testutil.h"

namespace lumbra::library::libtest {
namespace {

class MaintenanceTest : public ManagerTest {
 protected:
  // The main view showing the library "M", made for the test.
  ManagerPtr Shown() {
    dir_ = MakeLibrary("M");
    auto info = M()->Main()->Open(kCtx, dir_);
    EXPECT_TRUE(info) << info.error().Message();
    return M()->Main();
  }
  // Ingests n small files into the current library; returns their ids.
  std::vector<std::string> Add(int n) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) {
      std::string path = root_dir_ + "/src-" + std::to_string(files_++);
      testutil::WriteFile(path, "content " + path);
      auto r = Ingest(*M()->Current(), kCtx, path, {});
      EXPECT_TRUE(r) << r.error().Message();
      if (r) ids.push_back(r->Item.ID);
    }
    return ids;
  }
  int64_t Items() {
    auto rows = internal::Writer(*M()->Current())
                    .Query(kCtx, "SELECT COUNT(*) FROM items");
    EXPECT_TRUE(rows);
    return rows ? store::sqlitedb::AsInt(rows->rows[0][0]) : -1;
  }
  std::vector<std::string> Broken() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/backup")) {
      std::string n = e.path().filename().string();
      if (n.starts_with("kov-broken-")) out.push_back(n);
    }
    return out;
  }

  std::string dir_;
  int files_ = 0;
};

TEST_F(MaintenanceTest, RepairBacksUpEmptiesTheViewAndShowsTheLibraryAgain) {
  ManagerPtr view = Shown();
  Add(3);
  const std::string id = M()->Current()->ID();
  events_.Clear();

  RepairResult r = view->RepairCurrent(kCtx);
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_EQ(r.Report.Items, 3);
  EXPECT_FALSE(r.Report.Backup.empty());
  EXPECT_TRUE(Exists(r.Report.Backup));
  EXPECT_EQ(Broken().size(), 1u);  // the old kov.db, without log
  ASSERT_NE(M()->Current(), nullptr);
  EXPECT_EQ(Items(), 3);

  std::vector<Changed> changes = events_.Changes();
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes.front().Current.ID, "");
  EXPECT_EQ(changes.back().Current.ID, id);
}

TEST_F(MaintenanceTest, AFailingRepairLeavesTheLibraryOnItsOldDatabase) {
  ManagerPtr view = Shown();
  std::vector<std::string> ids = Add(2);
  ASSERT_TRUE(AddAnnotation(*M()->Current(), kCtx, ids[0],
                            Annotation{.Kind = "time", .T0 = 1, .T1 = 2}));
  // Two sidecars holding one annotation id cannot both be restored.
  const std::string a = dir_ + "/items/" + ids[0] + "/item.json";
  const std::string b = dir_ + "/items/" + ids[1] + "/item.json";
  auto sa = ReadSidecar(a);
  auto sb = ReadSidecar(b);
  ASSERT_TRUE(sa && sb);
  sb->Annotations = sa->Annotations;
  testutil::WriteFile(b, *encodeSidecar(*sb));

  RepairResult r = view->RepairCurrent(kCtx);
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(r.Err->Message().starts_with("library: repair: "))
      << r.Err->Message();
  EXPECT_EQ(r.Report.Moved, "");
  EXPECT_TRUE(Broken().empty());
  ASSERT_NE(M()->Current(), nullptr);
  EXPECT_EQ(Items(), 2);
  EXPECT_EQ(Add(1).size(), 1u);  // and it takes new items
}

TEST_F(MaintenanceTest, TheEstimateCountsTheItemFolders) {
  EXPECT_EQ(M()->RepairEstimate().Items, 0);
  EXPECT_EQ(M()->RepairEstimate().Duration.count(), 0);
  Shown();
  for (int i = 0; i < 30; ++i) {
    std::filesystem::create_directory(dir_ + "/items/f" + std::to_string(i));
  }
  std::filesystem::create_directory(dir_ + "/items/.hidden");
  RepairGuess g = M()->RepairEstimate();
  EXPECT_EQ(g.Items, 30);
  EXPECT_EQ(g.Duration, std::chrono::seconds(1));
}

TEST_F(MaintenanceTest, BackupFilesAreListedWithTheirDay) {
  EXPECT_TRUE(core::Is(M()->BackupFiles().error(), core::ErrNotFound));
  Shown();
  std::filesystem::remove_all(dir_ + "/backup");
  auto none = M()->BackupFiles();
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_TRUE(none->empty());

  BackupResult b = Backup(*M()->Current(), kCtx, true);
  ASSERT_FALSE(b.Err) << b.Err->Message();
  testutil::WriteFile(dir_ + "/backup/kov-2024-13-40.db", "no date");
  auto files = M()->BackupFiles();
  ASSERT_TRUE(files) << files.error().Message();
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].Path, b.Path);
  EXPECT_GT((*files)[0].Size, 0);
  std::time_t day = std::chrono::system_clock::to_time_t((*files)[0].Date);
  std::tm tm{};
  localtime_r(&day, &tm);
  EXPECT_EQ(tm.tm_hour, 0);
  EXPECT_EQ(tm.tm_min, 0);
}

TEST_F(MaintenanceTest, RestoreRefusesWhatIsNoDailyBackupOfThisLibrary) {
  const std::string other = MakeLibrary("Other");
  std::filesystem::create_directories(other + "/backup");
  testutil::WriteFile(other + "/backup/kov-2023-11-14.db", "x");
  ManagerPtr view = Shown();
  Add(1);
  testutil::WriteFile(dir_ + "/backup/kov-before-restore-20231114-000000.db",
                      "x");
  testutil::WriteFile(dir_ + "/backup/kov-broken-20231114-000000.db", "x");
  for (const std::string& path :
       {dir_ + "/backup/kov-before-restore-20231114-000000.db",
        dir_ + "/backup/kov-broken-20231114-000000.db",
        other + "/backup/kov-2023-11-14.db"}) {
    SCOPED_TRACE(path);
    RestoreResult r = view->RestoreBackup(kCtx, path);
    ASSERT_TRUE(r.Err);
    EXPECT_EQ(r.Err->Message(), "library: " + path +
                                    " is not a backup of this library: "
                                    "invalid request");
    ASSERT_NE(M()->Current(), nullptr);
    EXPECT_EQ(Items(), 1);
  }
}

TEST_F(MaintenanceTest, RestoreCountsTheItemsAddedSinceTheBackup) {
  ManagerPtr view = Shown();
  Add(1);
  BackupResult b = Backup(*M()->Current(), kCtx, true);
  ASSERT_FALSE(b.Err) << b.Err->Message();
  Add(2);

  RestoreResult r = view->RestoreBackup(kCtx, b.Path);
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_EQ(r.Report.Items, 1);
  EXPECT_EQ(r.Report.Unindexed, 2);
  EXPECT_TRUE(Exists(r.Report.Saved));
  ASSERT_NE(M()->Current(), nullptr);
  EXPECT_EQ(Items(), 1);
}

}  // namespace
}  // namespace lumbra::library::libtest
