// Staging, adding and applying imported items.
#include "library/ingest/import_items.h"
#include "library/ingest/import_items_internal.h"
#include "library/ingest/import_apply.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/catalogue/folders.h"
#include "library/catalogue/tag_maker_internal.h"
#include "library/ingest/import_sources.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/model/hash.h"
#include "library/testing_test.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;
using libtest::kIngestCtx;

class ImportItemsTest : public libtest::IngestTest {
 protected:
  PreparedImport Stage(const std::string& name, const std::string& data,
                       const std::string& storage = "managed",
                       const std::string& id = "") {
    auto p = PrepareImport(L(), kIngestCtx, Source(name, data), storage, id);
    EXPECT_TRUE(p) << p.error().Message();
    return p ? *p : PreparedImport{};
  }
  Imported Entry(const PreparedImport& p, const std::string& ext_id = "") {
    Imported e;
    e.Item = p.Item;
    if (!ext_id.empty()) e.Mapping = {"item", ext_id, "", "", 0, ""};
    return e;
  }
  std::vector<ImportedResult> Add(const std::vector<Imported>& entries) {
    auto r = AddImported(L(), kIngestCtx, source(), entries);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : std::vector<ImportedResult>{};
  }
  std::string source() {
    if (source_.empty()) {
      auto s = UseImportSource(L(), kIngestCtx, "eagle", root_ + "/outside",
                               "Outside", "managed");
      EXPECT_TRUE(s) << s.error().Message();
      if (s) source_ = s->ID;
    }
    return source_;
  }
  ImportMapping MappingOf(const std::string& ext_id) {
    auto m = ImportMappings(L(), kIngestCtx, source(), "item");
    EXPECT_TRUE(m) << m.error().Message();
    return m && m->contains(ext_id) ? m->at(ext_id) : ImportMapping{};
  }
  std::string FolderNamed(const std::string& name) {
    Folder f;
    f.Name = name;
    auto made = CreateFolder(L(), kIngestCtx, f);
    EXPECT_TRUE(made) << made.error().Message();
    return made ? made->ID : "";
  }
  std::string TagRow(const std::string& item, const std::string& tag) {
    return Text(
        "SELECT it.state || '/' || it.source FROM item_tags it JOIN tags t "
        "ON t.id = it.tag_id WHERE it.item_id = ? AND t.name = ?",
        {item, tag});
  }

  std::string source_;
};

TEST_F(ImportItemsTest, StagingRefusesWhatIsNoFileAndNamesItsFile) {
  auto folder = PrepareImport(L(), kIngestCtx, src_, "managed", "");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Message(),
            "import " + src_ + ": not a regular file: invalid request");
  auto storage =
      PrepareImport(L(), kIngestCtx, Source("a.txt", "a"), "cloud", "");
  ASSERT_FALSE(storage);
  EXPECT_EQ(storage.error().Message(),
            "import: storage \"cloud\": invalid request");

  PreparedImport p = Stage("versions", "reserved name");
  EXPECT_FALSE(p.Existing);
  EXPECT_EQ(p.Item.RelPath, "_versions");
  EXPECT_EQ(p.Item.Name, "versions");
  EXPECT_TRUE(fs::is_regular_file(L().ItemDir(p.Item.ID) + "/_versions"));
  EXPECT_EQ(p.Item.Hash, *HashFile(kIngestCtx, src_ + "/versions"));
  EXPECT_TRUE(p.Item.Fingerprint.empty());

  PreparedImport linked = Stage("Photo.JPG", "linked bytes", "linked");
  EXPECT_EQ(linked.Item.AbsPath, src_ + "/Photo.JPG");
  EXPECT_EQ(linked.Item.Ext, "jpg");
  EXPECT_EQ(linked.Item.Name, "Photo");
  EXPECT_FALSE(linked.Item.Fingerprint.empty());
  EXPECT_FALSE(fs::exists(L().ItemDir(linked.Item.ID)));
}

TEST_F(ImportItemsTest, StagingFindsContentTheLibraryHas) {
  IngestResult in = MustIn(Source("kept.txt", "the same"));
  PreparedImport p = Stage("other.txt", "the same");
  EXPECT_TRUE(p.Existing);
  EXPECT_EQ(p.Item.ID, in.Item.ID);
  EXPECT_EQ(ItemFolders().size(), 1u);
}

// Two entries with one hash: the second is the first's item, its mapping
// says so and its staged folder is gone; the library's own item keeps its
// palette and annotations but takes the entry's folders and tags.
TEST_F(ImportItemsTest, OneContentBecomesOneItem) {
  std::string folder = FolderNamed("Inbox");
  IngestResult had = MustIn(Source("had.txt", "already here"));
  PreparedImport a = Stage("a.txt", "twice");
  PreparedImport b = Stage("b.txt", "twice");
  PreparedImport c = Stage("c.txt", "already here", "managed", "");
  ASSERT_TRUE(c.Existing);
  // The importer staged this one before the library had its content.
  PreparedImport d = Stage("d.txt", "late twin");
  IngestResult late = MustIn(Source("late.txt", "late twin"));

  Imported ea = Entry(a, "A");
  Imported eb = Entry(b, "B");
  eb.Folders = {folder};
  eb.Tags = {"from-b"};
  Imported ed = Entry(d, "D");
  ed.Palette = {{255, 0, 0, 0.5, false}};
  ed.Annotations = {{.Kind = "point", .X = 0.5, .Y = 0.5, .Text = "dropped"}};
  auto results = Add({ea, eb, ed});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], (ImportedResult{a.Item.ID, false}));
  EXPECT_EQ(results[1], (ImportedResult{a.Item.ID, true}));
  EXPECT_EQ(results[2], (ImportedResult{late.Item.ID, true}));

  EXPECT_FALSE(fs::exists(L().ItemDir(b.Item.ID)));
  EXPECT_FALSE(fs::exists(L().ItemDir(d.Item.ID)));
  EXPECT_TRUE(fs::exists(L().ItemDir(a.Item.ID) + "/item.json"));
  EXPECT_EQ(MappingOf("A").Status, "ok");
  EXPECT_EQ(MappingOf("B").Status, "duplicate");
  EXPECT_EQ(MappingOf("B").KovID, a.Item.ID);
  EXPECT_EQ(MappingOf("D").Status, "duplicate");
  EXPECT_EQ(Count("SELECT count(*) FROM item_folders WHERE item_id = ?",
                  {a.Item.ID}),
            1);
  EXPECT_EQ(TagRow(a.Item.ID, "from-b"), "accepted/import");
  EXPECT_EQ(Count("SELECT count(*) FROM palettes"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM annotations"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 3);  // had, late, a
  EXPECT_EQ(Count("SELECT count(*) FROM unsynced_sidecars"), 0);
  (void)had;
}

TEST_F(ImportItemsTest, NewItemsGetTheImportDefaults) {
  struct Case {
    std::string file;
    std::string name;
    int64_t rating;
    std::string want_name;
    int64_t want_rating;
  };
  const std::vector<Case> kCases = {
      {"high.txt", "High", 9, "High", 5},
      {"low.txt", "Low", -1, "Low", 0},
      {"blank name.txt", "   ", 3, "blank name", 3},
      {".hidden", "", 2, ".hidden", 2},
  };
  std::vector<Imported> entries;
  for (size_t i = 0; i < kCases.size(); ++i) {
    Imported e = Entry(Stage(kCases[i].file, "content " + std::to_string(i)));
    e.Item.Name = kCases[i].name;
    e.Item.Rating = kCases[i].rating;
    entries.push_back(e);
  }
  auto results = Add(entries);
  ASSERT_EQ(results.size(), kCases.size());
  for (size_t i = 0; i < kCases.size(); ++i) {
    auto row = Rows("SELECT name, rating, thumb_state FROM items WHERE id = ?",
                    {results[i].Item});
    ASSERT_EQ(row.size(), 1u) << kCases[i].file;
    EXPECT_EQ(sqlitedb::AsString(row[0][0]), kCases[i].want_name);
    EXPECT_EQ(sqlitedb::AsInt(row[0][1]), kCases[i].want_rating);
    EXPECT_EQ(sqlitedb::AsString(row[0][2]), "pending");
  }
  // Found by keyword as soon as it is in.
  EXPECT_EQ(Count("SELECT count(*) FROM items_fts WHERE items_fts MATCH "
                  "'High'"),
            1);
}

TEST_F(ImportItemsTest, TagsAndFoldersOfAnEntry) {
  std::string keep = FolderNamed("Keep");
  IngestResult had = MustIn(Source("had.txt", "had"));
  ASSERT_TRUE(setItemTags(L(), kIngestCtx, {had.Item.ID}, {"maybe"}, "ai",
                          "suggested", 0.4));
  ASSERT_TRUE(setItemTags(L(), kIngestCtx, {had.Item.ID}, {"never"}, "ai",
                          "rejected", 0.4));
  Imported e = Entry(Stage("x.txt", "had"));
  e.Tags = {"maybe", "never", "fresh"};
  e.TagSource = "user";
  e.Folders = {"NO-SUCH-FOLDER", keep};
  e.FolderPositions = {{keep, 7.5}};
  auto results = Add({e});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].Existing);
  EXPECT_EQ(TagRow(had.Item.ID, "maybe"), "accepted/ai");
  EXPECT_EQ(TagRow(had.Item.ID, "never"), "rejected/ai");
  EXPECT_EQ(TagRow(had.Item.ID, "fresh"), "accepted/user");
  auto pos = Rows("SELECT folder_id, position FROM item_folders WHERE item_id = ?",
                  {had.Item.ID});
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_EQ(sqlitedb::AsString(pos[0][0]), keep);
  EXPECT_EQ(sqlitedb::AsFloat(pos[0][1]), 7.5);
  auto both = ItemFoldersAndTags(L(), kIngestCtx, had.Item.ID);
  ASSERT_TRUE(both) << both.error().Message();
  EXPECT_EQ(both->first, std::vector<std::string>{keep});
  EXPECT_EQ(both->second.size(), 2u);  // fresh, maybe
  auto events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().What, "tags");
  EXPECT_TRUE(events.back().Made);
}

TEST_F(ImportItemsTest, EmptyHashesNeverMatch) {
  Imported a = Entry(Stage("a.txt", "one"));
  Imported b = Entry(Stage("b.txt", "two"));
  a.Item.Hash.clear();
  b.Item.Hash.clear();
  auto results = Add({a, b});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].Existing);
  EXPECT_FALSE(results[1].Existing);
  auto ids = ItemIDSet(L(), kIngestCtx);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), 2u);
}

// A batch that fails leaves nothing: no row, no staged folder.
TEST_F(ImportItemsTest, AFailedBatchLeavesNothing) {
  IngestResult had = MustIn(Source("had.txt", "had"));
  Imported a = Entry(Stage("a.txt", "new one"));
  Imported dup = Entry(Stage("b.txt", "had"));
  Imported bad = Entry(Stage("c.txt", "other"));
  bad.Item.Kind = "no-such-kind";  // refused by the schema
  auto r = AddImported(L(), kIngestCtx, source(), {a, dup, bad});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("import: ")) << r.error().Message();
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 1);
  EXPECT_EQ(ItemFolders(), std::vector<std::string>{had.Item.ID});
  EXPECT_EQ(Count("SELECT count(*) FROM import_map"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM unsynced_sidecars"), 0);
}

TEST_F(ImportItemsTest, DiscardTouchesOnlyWhatNoItemHolds) {
  PreparedImport p = Stage("a.txt", "a");
  auto added = Add({Entry(p)});
  ASSERT_EQ(added.size(), 1u);
  DiscardPrepared(L(), p.Item);
  EXPECT_TRUE(fs::exists(L().ItemDir(p.Item.ID) + "/a.txt"));
  PreparedImport q = Stage("b.txt", "b");
  DiscardPrepared(L(), q.Item);
  EXPECT_FALSE(fs::exists(L().ItemDir(q.Item.ID)));
  EXPECT_EQ(Count("SELECT count(*) FROM unsynced_sidecars"), 0);
}

TEST_F(ImportItemsTest, ApplyingAPatch) {
  std::string f1 = FolderNamed("One");
  std::string f2 = FolderNamed("Two");
  IngestOptions o;
  o.Folders = {f1};
  o.Tags = {"keep", "drop"};
  IngestResult in = MustIn(Source("item.txt", "body"), o);
  ASSERT_TRUE(setItemTags(L(), kIngestCtx, {in.Item.ID}, {"hint"}, "ai",
                          "suggested", 0.3));
  Advance(std::chrono::seconds(5));

  ImportPatch patch;
  patch.Name = "  Renamed  ";
  patch.Note = std::string(65535, 'n') + "é" + "tail";  // é splits at 65536
  patch.Rating = 12;
  patch.AddFolders = {f2, "NO-SUCH"};
  patch.RemoveFolders = {f1};
  patch.AddTags = {"new"};
  patch.RemoveTags = {"DROP", "hint"};
  patch.Trash = core::FromUnixMilli(1'700'000'001'000);
  patch.Palette = std::vector<PaletteColor>{{1, 2, 3, 1.0, false}};
  patch.PutAnnotations = {{.Kind = "point", .X = 0.1, .Y = 0.1, .Text = "n"}};
  ASSERT_TRUE(ApplyImported(L(), kIngestCtx, in.Item.ID, source(), patch,
                            {"item", "E1", "", "", 3, "{}"}));
  auto row = Rows(
      "SELECT name, length(note), rating, deleted_at, updated_at FROM items "
      "WHERE id = ?",
      {in.Item.ID});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(sqlitedb::AsString(row[0][0]), "Renamed");
  EXPECT_EQ(sqlitedb::AsInt(row[0][1]), 65535);
  EXPECT_EQ(sqlitedb::AsInt(row[0][2]), 5);
  EXPECT_EQ(sqlitedb::AsInt(row[0][3]), 1'700'000'001'000);
  EXPECT_EQ(sqlitedb::AsInt(row[0][4]), now_ms_.load());
  auto both = ItemFoldersAndTags(L(), kIngestCtx, in.Item.ID);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->first, std::vector<std::string>{f2});
  EXPECT_EQ(TagRow(in.Item.ID, "drop"), "");
  EXPECT_EQ(TagRow(in.Item.ID, "hint"), "suggested/ai");
  EXPECT_EQ(TagRow(in.Item.ID, "new"), "accepted/import");
  EXPECT_EQ(Count("SELECT count(*) FROM palettes WHERE item_id = ?",
                  {in.Item.ID}),
            1);
  EXPECT_EQ(Count("SELECT count(*) FROM annotations"), 1);
  EXPECT_EQ(MappingOf("E1").KovID, in.Item.ID);

  // The zero time takes it out of the Trash; an empty patch still counts.
  ImportPatch out;
  out.Trash = core::Time{};
  ASSERT_TRUE(ApplyImported(L(), kIngestCtx, in.Item.ID, source(), out, {}));
  EXPECT_EQ(Count("SELECT count(*) FROM items WHERE deleted_at IS NULL"), 1);
  Advance(std::chrono::seconds(1));
  ASSERT_TRUE(ApplyImported(L(), kIngestCtx, in.Item.ID, source(), {}, {}));
  EXPECT_EQ(Count("SELECT updated_at FROM items"), now_ms_.load());
  EXPECT_EQ(Events().back().What, "items");

  auto missing = ApplyImported(L(), kIngestCtx, "NO-SUCH", source(), {}, {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
}

// A new file for an existing item is staged beside its file, never over
// it; applied, it takes the old one's place and the old file goes.
TEST_F(ImportItemsTest, ANewFileForAnItem) {
  IngestResult in = MustIn(Source("photo.txt", "first"));
  ASSERT_TRUE(internal::Writer(L())
                  .Exec(kIngestCtx,
                        "UPDATE items SET thumb_state = 'ready' WHERE id = ?",
                        {in.Item.ID}));
  std::string dir = L().ItemDir(in.Item.ID);
  // The same content under the same name: kept apart all the same.
  auto same = PrepareImport(L(), kIngestCtx, src_ + "/photo.txt", "managed",
                            in.Item.ID);
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_EQ(same->Item.RelPath, "photo 2.txt");
  EXPECT_EQ(libtest::ReadAll(dir + "/photo.txt"), "first");

  ImportPatch patch;
  patch.File = same->Item;
  ASSERT_TRUE(ApplyImported(L(), kIngestCtx, in.Item.ID, source(), patch, {}));
  EXPECT_FALSE(fs::exists(dir + "/photo.txt"));
  EXPECT_EQ(Text("SELECT rel_path FROM items"), "photo 2.txt");
  EXPECT_EQ(Text("SELECT thumb_state FROM items"), "ready");
  EXPECT_FALSE(fs::exists(L().Dir() + "/intents") &&
               !fs::is_empty(L().Dir() + "/intents"));

  // Another content: pending again; one staged and discarded leaves the
  // item as it was.
  testutil::WriteFile(src_ + "/photo.txt", "second");
  auto other = PrepareImport(L(), kIngestCtx, src_ + "/photo.txt", "managed",
                             in.Item.ID);
  ASSERT_TRUE(other);
  DiscardPrepared(L(), other->Item);
  EXPECT_FALSE(fs::exists(dir + "/" + other->Item.RelPath));
  EXPECT_TRUE(fs::exists(dir + "/photo 2.txt"));
  other = PrepareImport(L(), kIngestCtx, src_ + "/photo.txt", "managed",
                        in.Item.ID);
  ASSERT_TRUE(other);
  patch.File = other->Item;
  ASSERT_TRUE(ApplyImported(L(), kIngestCtx, in.Item.ID, source(), patch, {}));
  EXPECT_EQ(Text("SELECT thumb_state FROM items"), "pending");
  EXPECT_EQ(libtest::ReadAll(dir + "/" + other->Item.RelPath), "second");
  EXPECT_FALSE(fs::exists(dir + "/photo 2.txt"));

  // A staged file that is gone is never named by the row.
  auto gone = PrepareImport(L(), kIngestCtx, src_ + "/photo.txt", "managed",
                            in.Item.ID);
  ASSERT_TRUE(gone);
  fs::remove(dir + "/" + gone->Item.RelPath);
  patch.File = gone->Item;
  auto r = ApplyImported(L(), kIngestCtx, in.Item.ID, source(), patch, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrNotFound));
  EXPECT_EQ(Text("SELECT rel_path FROM items"), other->Item.RelPath);

  // Nor does it ever take a file of the other storage.
  auto linked = PrepareImport(L(), kIngestCtx, src_ + "/photo.txt", "linked",
                              in.Item.ID);
  ASSERT_TRUE(linked);
  patch.File = linked->Item;
  r = ApplyImported(L(), kIngestCtx, in.Item.ID, source(), patch, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
  EXPECT_TRUE(fs::exists(dir + "/" + other->Item.RelPath));
}

}  // namespace
}  // namespace lumbra::library
