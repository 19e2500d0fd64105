#include "library/upkeep/duplicates.h"
#include "library/upkeep/duplicates_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "library/catalogue/covers.h"
#include "library/catalogue/fields.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/item_rows.h"
#include "library/catalogue/tags.h"
#include "library/item_files.h"
#include "library/upkeep/dups_testing_test.h"
#include "library/ingest/pairs.h"
#include "library/ingest/versions.h"
#include "library/upkeep/trash.h"

namespace lumbra::library {
namespace {

using libtest::kIngestCtx;
using libtest::kPNG;
using Ids = std::vector<std::string>;

class DuplicatesTest : public libtest::DupsTest {
 protected:
  std::vector<DupGroup> groups() {
    auto g = ExactDuplicates(L(), kIngestCtx);
    EXPECT_TRUE(g) << g.error().Message();
    return g ? *g : std::vector<DupGroup>{};
  }
  static Ids ids(const DupGroup& g) {
    Ids out;
    for (const Item& it : g.Items) out.push_back(it.ID);
    return out;
  }
  Item item(const std::string& id) {
    auto it = ItemByID(L(), kIngestCtx, id);
    EXPECT_TRUE(it) << it.error().Message();
    return it ? *it : Item{};
  }
};

TEST_F(DuplicatesTest, ThreeManagedCopiesSaveTwo) {
  const std::string data(10'000'000, 'x');
  Item a = add("a.bin", data);
  Item b = add("b.bin", data);
  Item c = add("c.bin", data);
  auto g = groups();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(ids(g[0]), (Ids{a.ID, b.ID, c.ID}));
  EXPECT_EQ(g[0].Saving, 20'000'000);
  EXPECT_EQ(g[0].Keep, "oldest");
  EXPECT_FALSE(g[0].SamePicture);
}

TEST_F(DuplicatesTest, LinkedFirstLeadsAndCountsNothing) {
  Item first = linked("l.txt", "twelve bytes");
  Item copy = add("m.txt", "twelve bytes");
  auto g = groups();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(ids(g[0]), (Ids{first.ID, copy.ID}));
  EXPECT_EQ(g[0].Saving, 12);
}

TEST_F(DuplicatesTest, TrashedAndUnhashedItemsFormNoGroup) {
  Item a = add("a.txt", "same");
  Item b = add("b.txt", "same");
  Item c = add("c.txt", "other");
  Item d = add("d.txt", "other");
  ASSERT_TRUE(Trash(L(), kIngestCtx, {b.ID}));
  Rows("UPDATE items SET hash = '' WHERE id IN (?, ?)", {c.ID, d.ID});
  EXPECT_TRUE(groups().empty());
}

TEST_F(DuplicatesTest, GroupsSortedByLargestSaving) {
  Item s1 = add("s1.txt", "small");
  Item s2 = add("s2.txt", "small");
  Item b1 = add("b1.txt", std::string(1000, 'b'));
  Item b2 = add("b2.txt", std::string(1000, 'b'));
  Item b3 = add("b3.txt", std::string(1000, 'b'));
  auto g = groups();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(ids(g[0]), (Ids{b1.ID, b2.ID, b3.ID}));
  EXPECT_EQ(g[0].Saving, 2000);
  EXPECT_EQ(ids(g[1]), (Ids{s1.ID, s2.ID}));
}

TEST(SuggestKeepTest, ChoosesByAreaThenSizeThenAge) {
  auto pic = [](const std::string& id, int64_t w, int64_t h, int64_t size,
                int64_t added_s, int64_t rid) {
    Item it;
    it.ID = id;
    it.Width = w;
    it.Height = h;
    it.Size = size;
    it.AddedAt = core::FromUnixMilli(added_s * 1000);
    it.Rid = rid;
    return it;
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
    Ids want;
    std::string keep;
  };
  const Case cases[] = {
      {"resolution",
       {pic("small", 2000, 1500, 900, 1, 1), pic("big", 4000, 3000, 500, 2, 2)},
       {"big", "small"},
       "resolution"},
      {"larger",
       {pic("a", 100, 100, 10, 1, 1), pic("b", 100, 100, 20, 2, 2)},
       {"b", "a"},
       "larger"},
      {"earlier",
       {pic("late", 100, 100, 10, 5, 1), pic("early", 100, 100, 10, 3, 2)},
       {"early", "late"},
       "earlier"},
      {"equal: smaller row id",
       {pic("two", 1, 1, 1, 1, 2), pic("one", 1, 1, 1, 1, 1)},
       {"one", "two"},
       "earlier"},
  };
  for (const Case& c : cases) {
    DupGroup g{.Items = c.items};
    g.SuggestKeep();
    Ids got;
    for (const Item& it : g.Items) got.push_back(it.ID);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(g.Keep, c.keep) << c.name;
  }
}

TEST_F(DuplicatesTest, MergeMovesWhatTheOthersHoldAndTrashesThem) {
  auto folder = CreateFolder(L(), kIngestCtx, Folder{.Name = "Trips"});
  ASSERT_TRUE(folder) << folder.error().Message();
  IngestOptions kept_opts;
  kept_opts.Note = "A";
  Item kept = add("k.txt", "x", kept_opts);
  IngestOptions o1;
  o1.Note = " A ";
  o1.SourceURL = "https://example.org/first";
  o1.Tags = {"sea"};
  o1.Folders = {folder->ID};
  Item one = add("1.txt", "x", o1);
  IngestOptions o2;
  o2.Note = "B";
  o2.SourceURL = "https://example.org/second";
  o2.Tags = {"sky"};
  Item two = add("2.txt", "x", o2);
  Item three = add("3.txt", "x");
  ASSERT_TRUE(RateItems(L(), kIngestCtx, {kept.ID}, 2));
  ASSERT_TRUE(RateItems(L(), kIngestCtx, {one.ID}, 4));
  ASSERT_TRUE(RateItems(L(), kIngestCtx, {two.ID}, 3));

  auto merged = MergeItems(L(), kIngestCtx, kept.ID,
                           {one.ID, kept.ID, two.ID, three.ID});
  ASSERT_TRUE(merged) << merged.error().Message();

  Item k = item(kept.ID);
  EXPECT_EQ(k.Rating, 4);
  EXPECT_EQ(k.Note, "A\nB");
  EXPECT_EQ(k.SourceURL, "https://example.org/first");
  EXPECT_FALSE(k.InTrash());
  auto tags = ItemTags(L(), kIngestCtx, kept.ID);
  ASSERT_TRUE(tags);
  Ids names;
  for (const ItemTag& t : *tags) {
    EXPECT_EQ(t.State, "accepted");
    names.push_back(t.Tag.Name);
  }
  EXPECT_EQ(names, (Ids{"sea", "sky"}));
  auto folders = library::ItemFolders(L(), kIngestCtx, kept.ID);
  ASSERT_TRUE(folders);
  EXPECT_EQ(*folders, (Ids{folder->ID}));
  for (const auto& id : {one.ID, two.ID, three.ID}) {
    EXPECT_TRUE(item(id).InTrash()) << id;
  }
}

TEST_F(DuplicatesTest, MergeWithOnlyTheKeptItemChangesNothing) {
  Item kept = add("k.txt", "x");
  int64_t before = Count("SELECT updated_at FROM items WHERE id = ?", {kept.ID});
  size_t events = Events().size();
  // Not even read: an unknown kept id would fail otherwise.
  EXPECT_TRUE(MergeItems(L(), kIngestCtx, "no-such-item", {"no-such-item"}));
  EXPECT_TRUE(MergeItems(L(), kIngestCtx, kept.ID, {kept.ID}));
  EXPECT_EQ(Count("SELECT updated_at FROM items WHERE id = ?", {kept.ID}),
            before);
  EXPECT_EQ(Events().size(), events);
}

TEST_F(DuplicatesTest, MergeOfAnUnknownItemTrashesNothing) {
  Item kept = add("k.txt", "x");
  Item other = add("o.txt", "x");
  EXPECT_FALSE(
      MergeItems(L(), kIngestCtx, kept.ID, {other.ID, "no-such-item"}));
  EXPECT_FALSE(item(other.ID).InTrash());
}

TEST_F(DuplicatesTest, ItemsByRidReadsBatchesAndSkipsTrash) {
  Item a = add("a.txt", "a");
  Item b = add("b.txt", "b");
  Item c = add("c.txt", "c");
  ASSERT_TRUE(Trash(L(), kIngestCtx, {b.ID}));
  // 1,201 ids: three batches, the live items in the first and the last.
  std::vector<int64_t> rids(1201, 999'999);
  rids[0] = a.Rid;
  rids[600] = b.Rid;
  rids[1200] = c.Rid;
  auto got = itemsByRid(L(), kIngestCtx, rids);
  ASSERT_TRUE(got) << got.error().Message();
  Ids out;
  for (const Item& it : *got) out.push_back(it.ID);
  EXPECT_EQ(out, (Ids{a.ID, c.ID}));
}

TEST(UniqTest, SortsInByteOrderOnce) {
  EXPECT_EQ(uniq({"b", "B", "a", "b", "a"}), (Ids{"B", "a", "b"}));
  EXPECT_TRUE(uniq({}).empty());
}

TEST_F(DuplicatesTest, DuplicateMakesAnIndependentManagedCopy) {
  auto folder = CreateFolder(L(), kIngestCtx, Folder{.Name = "Trips"});
  ASSERT_TRUE(folder) << folder.error().Message();
  IngestOptions o;
  o.Storage = std::string(kLinked);
  o.Name = "Harbour";
  o.Note = "at dawn";
  o.SourceURL = "https://example.org/h";
  o.Tags = {"sea"};
  o.Folders = {folder->ID};
  Item orig = add("h.txt", "harbour", o);
  ASSERT_TRUE(RateItems(L(), kIngestCtx, {orig.ID}, 3));

  struct Case {
    std::string name;
    std::string want;
  };
  for (const Case& c : {Case{"", "Harbour"}, Case{"Copy", "Copy"}}) {
    auto copy = Duplicate(L(), kIngestCtx, orig.ID, c.name);
    ASSERT_TRUE(copy) << copy.error().Message();
    EXPECT_NE(copy->ID, orig.ID);
    EXPECT_EQ(copy->Name, c.want);
    EXPECT_EQ(copy->Rating, 3);
    Item stored = item(copy->ID);
    EXPECT_EQ(stored.Storage, kManaged);
    EXPECT_EQ(stored.Rating, 3);
    EXPECT_EQ(stored.Note, "at dawn");
    EXPECT_EQ(stored.SourceURL, "https://example.org/h");
    EXPECT_EQ(testutil::ReadFile(L().FilePath(stored)), "harbour");
    EXPECT_NE(L().FilePath(stored), L().FilePath(orig));
    auto folders = library::ItemFolders(L(), kIngestCtx, copy->ID);
    ASSERT_TRUE(folders);
    EXPECT_EQ(*folders, (Ids{folder->ID}));
    auto tags = ItemTags(L(), kIngestCtx, copy->ID);
    ASSERT_TRUE(tags);
    ASSERT_EQ(tags->size(), 1u);
    EXPECT_EQ((*tags)[0].Tag.Name, "sea");
    EXPECT_EQ((*tags)[0].State, "accepted");
  }
}

TEST_F(DuplicatesTest, DuplicateCopiesTheMotionFileAndTheCustomCover) {
  Item orig = add("P1.JPG", "still P1");
  // A Live Photo: its motion file beside the still in the item's folder.
  testutil::WriteFile(L().ItemDir(orig.ID) + "/P1.MOV", "motion P1");
  Rows("UPDATE items SET live = 'P1.MOV', live_id = 'P1', live_duration = 4 "
       "WHERE id = ?", {orig.ID});
  const std::string cover = Source("c.png", kPNG);
  ASSERT_TRUE(SetCover(L(), kIngestCtx, orig.ID, cover));
  Item source = item(orig.ID);
  ASSERT_EQ(source.Cover, "cover-custom.png");

  auto copy = Duplicate(L(), kIngestCtx, orig.ID, "");
  ASSERT_TRUE(copy) << copy.error().Message();
  Item stored = item(copy->ID);
  EXPECT_EQ(stored.Live, "P1.MOV");
  EXPECT_EQ(stored.LiveID, "P1");
  EXPECT_DOUBLE_EQ(stored.LiveDuration, 4);
  EXPECT_EQ(testutil::ReadFile(LivePath(L(), stored)), "motion P1");
  EXPECT_NE(LivePath(L(), stored), LivePath(L(), source));
  EXPECT_EQ(stored.Cover, "cover-custom.png");
  EXPECT_EQ(copy->Cover, "cover-custom.png");
  EXPECT_EQ(testutil::ReadFile(CoverPath(L(), stored)), kPNG);
  EXPECT_NE(CoverPath(L(), stored), CoverPath(L(), source));
  // The copy's files are its own: removing the original's leaves them.
  std::filesystem::remove(LivePath(L(), source));
  std::filesystem::remove(CoverPath(L(), source));
  EXPECT_EQ(testutil::ReadFile(LivePath(L(), stored)), "motion P1");
  EXPECT_EQ(testutil::ReadFile(CoverPath(L(), stored)), kPNG);
}

TEST_F(DuplicatesTest, DuplicateRefusesAMissingFile) {
  Item orig = add("h.txt", "harbour");
  Rows("UPDATE items SET missing = 1 WHERE id = ?", {orig.ID});
  auto copy = Duplicate(L(), kIngestCtx, orig.ID, "");
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().Message(),
            "duplicate h: its file is not where it was");
}

TEST_F(DuplicatesTest, ReplaceKeepingKeepsTheFormerFile) {
  Item it = add("old.txt", "old bytes");
  std::string fresh = Source("new.txt", "new bytes");
  auto v = ReplaceKeeping(L(), kIngestCtx, it.ID, fresh);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(v->Label, "replaced");
  Item now = item(it.ID);
  EXPECT_EQ(testutil::ReadFile(L().FilePath(now)), "new bytes");
  EXPECT_NE(now.Hash, it.Hash);
  auto versions = Versions(L(), kIngestCtx, it.ID);
  ASSERT_TRUE(versions) << versions.error().Message();
  bool old_kept = false;
  for (const Version& ver : *versions) {
    if (!ver.Primary &&
        testutil::ReadFile(L().VersionPath(now, ver)) == "old bytes") {
      old_kept = true;
    }
  }
  EXPECT_TRUE(old_kept);
}

}  // namespace
}  // namespace lumbra::library
