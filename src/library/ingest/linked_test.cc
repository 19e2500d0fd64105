#include "library/ingest/linked.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <filesystem>

#include "library/ingest/ingest_testing_test.h"
#include "library/ingest/linked_internal.h"
#include "library/model/item_reads.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

class LinkedTest : public libtest::IngestTest {
 protected:
  // A linked item of a file at src/<rel>, its folders made.
  Item Link(const std::string& rel, const std::string& data) {
    std::string path = src_ + "/" + rel;
    fs::create_directories(fs::path(path).parent_path());
    testutil::WriteFile(path, data);
    IngestOptions o;
    o.Storage = std::string(kLinked);
    o.AllowDuplicate = true;
    return MustIn(path, o).Item;
  }
  Item Row(const std::string& id) {
    auto it = ItemOn(internal::Writer(L()), libtest::kIngestCtx, id);
    EXPECT_TRUE(it) << it.error().Message();
    return it ? *it : Item{};
  }
  // Checks the item as its row now stands.
  LinkCheck Check(const std::string& id, core::Time moment = {}) {
    auto r = CheckLinkedNear(L(), libtest::kIngestCtx, moment, Row(id));
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : LinkCheck{};
  }
  void Move(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(src_ + "/" + to).parent_path());
    fs::rename(src_ + "/" + from, src_ + "/" + to);
  }
};

TEST_F(LinkedTest, AFileMovedIntoASiblingFolderIsFollowed) {
  Item it = Link("trip/day1/photo.txt", "the photo");
  Move("trip/day1/photo.txt", "trip/day2/photo.txt");
  LinkCheck c = Check(it.ID);
  EXPECT_EQ(c.State, LinkMoved);
  EXPECT_EQ(c.Item.AbsPath, src_ + "/trip/day2/photo.txt");
  EXPECT_EQ(c.Item.FileName, "photo.txt");
  EXPECT_EQ(c.Item.Hash, it.Hash);
  EXPECT_FALSE(c.Item.Missing);
  EXPECT_EQ(Row(it.ID).AbsPath, c.Item.AbsPath);
  // Then it is where it says: nothing to report.
  EXPECT_EQ(Check(it.ID).State, LinkSame);
}

TEST_F(LinkedTest, ANewTimeAloneKeepsTheHashAndWhatWasMadeOfIt) {
  Item it = Link("a/note.txt", "same words");
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx,
      "INSERT INTO ai_runs (item_id, task, model_fp, status, updated_at) "
      "VALUES (?, 'ocr', 'm', 'ok', 1)",
      {sqlitedb::Value(it.ID)}));
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx, "UPDATE items SET thumb_state = 'ready'"));
  struct timeval later[2] = {{1'800'000'000, 0}, {1'800'000'000, 0}};
  ASSERT_EQ(::utimes((src_ + "/a/note.txt").c_str(), later), 0);
  LinkCheck c = Check(it.ID);
  EXPECT_EQ(c.State, LinkSame);
  EXPECT_EQ(c.Item.Hash, it.Hash);
  EXPECT_EQ(core::UnixMilli(c.Item.FileMTime), 1'800'000'000'000);
  EXPECT_EQ(c.Item.ThumbState, "ready");
  EXPECT_EQ(Count("SELECT count(*) FROM ai_runs"), 1);

  testutil::WriteFile(src_ + "/a/note.txt", "other words, more of them");
  c = Check(it.ID);
  EXPECT_EQ(c.State, LinkChanged);
  EXPECT_NE(c.Item.Hash, it.Hash);
  EXPECT_EQ(c.Item.ThumbState, "pending");
  EXPECT_EQ(Count("SELECT count(*) FROM ai_runs"), 0);
}

TEST_F(LinkedTest, AMissingFileIsMarkedAndComesBack) {
  Item it = Link("b/clip.txt", "clip");
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx,
      "INSERT INTO ai_runs (item_id, task, model_fp, status, updated_at) "
      "VALUES (?1, 'ocr', 'm', 'failed', 1), (?1, 'caption', 'm', 'ok', 1)",
      {sqlitedb::Value(it.ID)}));
  // Out of reach of the search: beside src/, not in it.
  fs::rename(src_ + "/b/clip.txt", root_ + "/clip.keep");
  LinkCheck gone = Check(it.ID);
  EXPECT_EQ(gone.State, LinkMissing);
  EXPECT_TRUE(gone.Item.Missing);
  EXPECT_TRUE(Row(it.ID).Missing);

  fs::rename(root_ + "/clip.keep", src_ + "/b/clip.txt");
  LinkCheck back = Check(it.ID);
  EXPECT_EQ(back.State, LinkBack);
  EXPECT_FALSE(back.Item.Missing);
  EXPECT_FALSE(Row(it.ID).Missing);
  EXPECT_EQ(Count("SELECT count(*) FROM ai_runs WHERE status = 'failed'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM ai_runs"), 1);
}

TEST_F(LinkedTest, AMissingItemIsSearchedAgainAfterWideningWaits) {
  Item it = Link("c/d/song.txt", "la la la");
  Move("c/d/song.txt", "away/song.txt");
  EXPECT_EQ(Check(it.ID).State, LinkMissing);  // searched now, not found
  const minutes kWaits[] = {minutes(30), hours(1), hours(2),
                            hours(4),    hours(6), hours(6)};
  for (minutes wait : kWaits) {
    SCOPED_TRACE(wait.count());
    // A second before the wait is over the file lies next door, yet no
    // search runs.
    Advance(wait - seconds(1));
    Move("away/song.txt", "c/e/song.txt");
    EXPECT_EQ(Check(it.ID).State, LinkMissing);
    Move("c/e/song.txt", "away/song.txt");
    // Then one runs and finds nothing.
    Advance(seconds(1));
    EXPECT_EQ(Check(it.ID).State, LinkMissing);
  }
  // A caller that saw the file go searches at once, waits or not.
  Advance(seconds(1));
  Move("away/song.txt", "c/e/song.txt");
  EXPECT_EQ(Check(it.ID).State, LinkMissing);
  EXPECT_EQ(Check(it.ID, core::FromUnixMilli(now_ms_.load())).State,
            LinkMoved);
}

TEST_F(LinkedTest, TheSearchStaysNearAndTakesNoOtherItemsFile) {
  struct Case {
    std::string what, from, to;
    bool found;
  };
  const Case kCases[] = {
      {"same folder, new name", "e/f/x1.txt", "e/f/renamed.txt", true},
      {"a subfolder of its folder", "e/f/x2.txt", "e/f/sub/x2.txt", true},
      {"a sibling's subfolder", "e/f/x3.txt", "e/g/h/x3.txt", true},
      {"two levels up", "e/f/g/x4.txt", "x4.txt", false},
      {"a hidden folder", "e/f/x5.txt", "e/.hidden/x5.txt", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Item it = Link(c.from, "content of " + c.what);
    Move(c.from, c.to);
    // Listings are shared for ten seconds: step past the last one.
    Advance(seconds(11));
    LinkCheck r = Check(it.ID);
    EXPECT_EQ(r.State, c.found ? LinkMoved : LinkMissing);
    if (c.found) {
      EXPECT_EQ(r.Item.AbsPath, src_ + "/" + c.to);
    }
  }

  // A copy that another linked item already points at is not the file.
  Item mine = Link("k/mine.txt", "twin content");
  Item other = Link("k/l/theirs.txt", "twin content");
  ASSERT_NE(mine.ID, other.ID);
  fs::remove(src_ + "/k/mine.txt");
  Advance(seconds(11));
  EXPECT_EQ(Check(mine.ID).State, LinkMissing);
}

TEST_F(LinkedTest, WithoutAFingerprintAnItemIsMarkedMissingAtOnce) {
  Item it = Link("m/a.txt", "no print");
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx, "UPDATE items SET fingerprint = '' WHERE id = ?",
      {sqlitedb::Value(it.ID)}));
  Move("m/a.txt", "m/b/a.txt");
  LinkCheck c = Check(it.ID);
  EXPECT_EQ(c.State, LinkMissing);
  EXPECT_TRUE(Row(it.ID).Missing);
}

TEST_F(LinkedTest, ALibraryNotTrustedChecksNothing) {
  Item it = Link("n/a.txt", "untrusted");
  fs::remove(src_ + "/n/a.txt");
  L().SetTrust(TrustAsk);
  EXPECT_EQ(Check(it.ID).State, LinkSame);
  EXPECT_FALSE(Row(it.ID).Missing);
  L().SetTrust(TrustGranted);
  EXPECT_EQ(Check(it.ID).State, LinkMissing);
}

TEST_F(LinkedTest, ABroadParentIsNotWalked) {
  // The home folder is too broad: a file of a folder directly in it is
  // looked for in that folder only.
  testutil::ScopedEnv home("HOME", src_);
  Item it = Link("Pictures/p.txt", "picture");
  Move("Pictures/p.txt", "Documents/p.txt");
  EXPECT_EQ(Check(it.ID).State, LinkMissing);
  Item near = Link("Pictures/q.txt", "another picture");
  Move("Pictures/q.txt", "Pictures/2024/q.txt");
  Advance(seconds(11));
  EXPECT_EQ(Check(near.ID).State, LinkMoved);
}

TEST_F(LinkedTest, RelocateTakesOnlyLinkedItemsAndFilesOutsideTheLibrary) {
  Item it = Link("r/a.txt", "to relocate");
  testutil::WriteFile(src_ + "/r/b.txt", "to relocate");
  ASSERT_TRUE(Relocate(L(), libtest::kIngestCtx, it.ID, src_ + "/r/b.txt"));
  EXPECT_EQ(Row(it.ID).AbsPath, src_ + "/r/b.txt");

  IngestResult managed = MustIn(Source("managed.txt", "managed"));
  struct Case {
    std::string what, id, path;
  };
  const Case kCases[] = {
      {"a managed item", managed.Item.ID, src_ + "/r/b.txt"},
      {"a file of the library", it.ID,
       L().ItemDir(managed.Item.ID) + "/managed.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto r = Relocate(L(), libtest::kIngestCtx, c.id, c.path);
    ASSERT_FALSE(r);
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
  }
  EXPECT_EQ(Row(it.ID).AbsPath, src_ + "/r/b.txt");
}

TEST_F(LinkedTest, LinkedItemsLeaveTheTrashAndManagedItemsOut) {
  Item a = Link("s/a.txt", "a");
  Item b = Link("s/b.txt", "b");
  MustIn(Source("s-managed.txt", "managed"));
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx, "UPDATE items SET deleted_at = 1 WHERE id = ?",
      {sqlitedb::Value(b.ID)}));
  auto all = LinkedItems(L(), libtest::kIngestCtx);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().ID, a.ID);
  auto some = LinkedItemsIn(L(), libtest::kIngestCtx, {b.ID, a.ID});
  ASSERT_TRUE(some);
  EXPECT_EQ(some->size(), 1u);
  auto none = LinkedItemsIn(L(), libtest::kIngestCtx, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace lumbra::library
