#include "library/upkeep/trash.h"
#include "library/upkeep/trash_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "library/sidecar/sidecar_fixture_test.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using fixture::kNowMS;
using Ids = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr int64_t kDayMS = 24 * 3600 * 1000;

class TrashTest : public fixture::LibraryTest {
 protected:
  // An item row with its folder, its file and a thumbnail.
  void add(const std::string& id) {
    insert(plain(id));
    fs::create_directories(lib_->ItemDir(id) + "/attachments");
    testutil::WriteFile(lib_->ItemDir(id) + "/" + id + ".png", "png");
    testutil::WriteFile(lib_->ItemDir(id) + "/attachments/a.txt", "a");
    std::string thumb = lib_->ThumbBase(id) + ".jpg";
    fs::create_directories(fs::path(thumb).parent_path());
    testutil::WriteFile(thumb, "jpg");
  }
  int64_t deletedAt(const std::string& id) {
    return queryInt("SELECT COALESCE(deleted_at, 0) FROM items WHERE id = ?",
                    {id});
  }
  int64_t updatedAt(const std::string& id) {
    return queryInt("SELECT updated_at FROM items WHERE id = ?", {id});
  }
  bool held(const std::string& id) {
    return queryInt("SELECT count(*) FROM items WHERE id = ?", {id}) == 1;
  }
  // Whether anything of the item is left on disk.
  bool onDisk(const std::string& id) {
    std::error_code ec;
    return fs::exists(lib_->ItemDir(id), ec) ||
           fs::exists(lib_->Dir() + "/items/" + purgedName(id), ec) ||
           fs::exists(lib_->ThumbBase(id) + ".jpg", ec);
  }
  Ids purgedIDs() {
    Ids out;
    for (const auto& ev : takeEvents()) {
      if (ev.What == "items") out.insert(out.end(), ev.IDs.begin(), ev.IDs.end());
    }
    return out;
  }
};

TEST_F(TrashTest, TrashKeepsTheFirstTimeAndRestoreClearsIt) {
  add("A");
  add("B");
  ASSERT_TRUE(Trash(*lib_, kCtx, {"A"}));
  EXPECT_EQ(deletedAt("A"), kNowMS);
  EXPECT_EQ(updatedAt("A"), kNowMS);
  EXPECT_NE(libtest::ReadAll(itemFile("A")).find("deletedAt"),
            std::string::npos);

  // Trashed again later: the first time stands, the sidecar is written again.
  now_ += std::chrono::hours(1);
  fs::remove(itemFile("A"));
  takeEvents();
  ASSERT_TRUE(Trash(*lib_, kCtx, {"A"}));
  EXPECT_EQ(deletedAt("A"), kNowMS);
  EXPECT_EQ(updatedAt("A"), kNowMS);
  EXPECT_TRUE(fs::exists(itemFile("A")));
  EXPECT_EQ(purgedIDs(), Ids{"A"});

  const int64_t later = kNowMS + 3600 * 1000;
  ASSERT_TRUE(Restore(*lib_, kCtx, {"A", "B"}));
  EXPECT_EQ(deletedAt("A"), 0);
  EXPECT_EQ(updatedAt("A"), later);
  // An item that was not in the Trash only gets a new updated_at.
  EXPECT_EQ(deletedAt("B"), 0);
  EXPECT_EQ(updatedAt("B"), later);
  EXPECT_EQ(libtest::ReadAll(itemFile("A")).find("deletedAt"),
            std::string::npos);
}

TEST_F(TrashTest, PurgeTrashOlderTakesOnlyWhatIsOlderThanTheAge) {
  add("OLD");    // trashed 30 days and 1 ms ago
  add("YOUNG");  // trashed 29 days ago
  add("LIVE");
  exec("UPDATE items SET deleted_at = ? WHERE id = 'OLD'",
       {kNowMS - 30 * kDayMS - 1});
  exec("UPDATE items SET deleted_at = ? WHERE id = 'YOUNG'",
       {kNowMS - 29 * kDayMS});

  for (auto age : {std::chrono::milliseconds(0), std::chrono::milliseconds(-5)}) {
    PurgeResult none = PurgeTrashOlder(*lib_, kCtx, age);
    EXPECT_FALSE(none.Err);
    EXPECT_EQ(none.Count, 0) << age.count();
  }
  EXPECT_TRUE(held("OLD"));

  takeEvents();
  PurgeResult r = PurgeTrash(*lib_, kCtx);
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_EQ(r.Count, 1);
  EXPECT_FALSE(held("OLD"));
  EXPECT_FALSE(onDisk("OLD"));
  EXPECT_TRUE(held("YOUNG"));
  EXPECT_TRUE(onDisk("YOUNG"));
  EXPECT_TRUE(onDisk("LIVE"));
  EXPECT_EQ(purgedIDs(), Ids{"OLD"});

  r = EmptyTrash(*lib_, kCtx);
  EXPECT_EQ(r.Count, 1);
  EXPECT_FALSE(onDisk("YOUNG"));
  EXPECT_TRUE(held("LIVE"));

  // An empty Trash: nothing purged, nothing announced.
  takeEvents();
  r = EmptyTrash(*lib_, kCtx);
  EXPECT_FALSE(r.Err);
  EXPECT_EQ(r.Count, 0);
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(TrashTest, DeleteItemsChecksEveryIDFirst) {
  add("A");
  add("B");
  for (const std::string bad : {"", ".", "..", "a/b", "a\\b"}) {
    PurgeResult r = DeleteItems(*lib_, kCtx, {"A", bad, "B"});
    ASSERT_TRUE(r.Err) << bad;
    EXPECT_TRUE(core::Is(*r.Err, core::ErrInvalidRequest)) << bad;
    EXPECT_EQ(r.Count, 0);
  }
  EXPECT_TRUE(held("A") && held("B"));
  EXPECT_TRUE(onDisk("A") && onDisk("B"));

  EXPECT_EQ(DeleteItems(*lib_, kCtx, {}).Count, 0);
  // Live or trashed alike; an unknown id is no failure.
  ASSERT_TRUE(Trash(*lib_, kCtx, {"B"}));
  PurgeResult r = DeleteItems(*lib_, kCtx, {"A", "B", "NOPE"});
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_EQ(r.Count, 2);
  EXPECT_FALSE(onDisk("A") || onDisk("B"));
  // Nothing is left to be redone at the next open.
  EXPECT_EQ(queryInt("SELECT count(*) FROM unsynced_sidecars"), 0);
}

TEST_F(TrashTest, PurgeRepairsTheStacksItsItemsLeave) {
  for (const char* id : {"A", "B", "C", "D", "E"}) add(id);
  const std::string s1 = fixture::kStackID;
  const std::string s2 = "01HWXYZ0000000000000STACK2";
  exec("UPDATE items SET stack_id = ?, stack_pos = CASE id WHEN 'A' THEN 0 "
       "WHEN 'B' THEN 1 ELSE 2 END WHERE id IN ('A', 'B', 'C')",
       {s1});
  exec("UPDATE items SET stack_id = ?, stack_pos = CASE id WHEN 'D' THEN 0 "
       "ELSE 1 END WHERE id IN ('D', 'E')",
       {s2});
  fs::remove(itemFile("E"));

  PurgeResult r = DeleteItems(*lib_, kCtx, {"B", "D"});
  ASSERT_FALSE(r.Err) << r.Err->Message();
  // The three-member stack closes its gap; the two-member one is dissolved.
  EXPECT_EQ(queryInt("SELECT stack_pos FROM items WHERE id = 'A'"), 0);
  EXPECT_EQ(queryInt("SELECT stack_pos FROM items WHERE id = 'C'"), 1);
  EXPECT_EQ(queryInt("SELECT count(*) FROM items WHERE id = 'E' AND "
                     "stack_id = '' AND stack_pos = 0"),
            1);
  // The member left alone gets its sidecar written again.
  ASSERT_TRUE(fs::exists(itemFile("E")));
  EXPECT_EQ(libtest::ReadAll(itemFile("E")).find(s2), std::string::npos);
}

TEST_F(TrashTest, APurgedFolderLeftBehindIsAleftoverNotAnItem) {
  add("A");
  // A former purge of the same id that could not finish.
  const std::string aside = dir_ + "/items/" + purgedName("A");
  fs::create_directories(aside);
  testutil::WriteFile(aside + "/old.bin", "x");
  PurgeResult r = DeleteItems(*lib_, kCtx, {"A"});
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_FALSE(onDisk("A"));
  EXPECT_EQ(purgedName("A"), ".A.purged.tmp");
}

}  // namespace
}  // namespace lumbra::library
