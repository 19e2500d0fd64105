// The repair of a library's database from its sidecars: what it brings
// back, what it leaves out, the unreadable item.json it keeps, and the old
// files it puts back when it fails.
#include "library/upkeep/repair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/context.h"
#include "core/json.h"
#include "library/catalogue/folder_locks.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/smart_folders.h"
#include "library/catalogue/stacks.h"
#include "library/catalogue/tag_groups.h"
#include "library/catalogue/tags.h"
#include "library/derived/annotations.h"
#include "library/derived/texts.h"
#include "library/ingest/versions.h"
#include "library/sidecar/sidecar.h"
#include "library/sidecar/sidecar_internal.h"
#include "library/repair_record_internal.h"
#include "library/upkeep/repair_org_internal.h"
#include "library/upkeep/repair_testing_test.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

using namespace repair_testing;  // NOLINT

// What a user made of a library, counted table by table.
const std::vector<std::string> kCounts = {
    "SELECT COUNT(*) FROM items",
    "SELECT COUNT(*) FROM folders",
    "SELECT COUNT(*) FROM folders WHERE parent_id IS NOT NULL",
    "SELECT COUNT(*) FROM item_folders",
    "SELECT COUNT(*) FROM tags",
    "SELECT COUNT(*) FROM tags WHERE group_id IS NOT NULL",
    "SELECT COUNT(*) FROM item_tags",
    "SELECT COUNT(*) FROM tag_groups",
    "SELECT COUNT(*) FROM smart_folders",
    "SELECT COUNT(*) FROM folder_locks",
    "SELECT COUNT(*) FROM versions",
    "SELECT COUNT(*) FROM texts WHERE kind = 'caption'",
    "SELECT COUNT(*) FROM items WHERE stack_id != ''",
    "SELECT COUNT(*) FROM annotations",
};

ino_t Inode(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class RepairTest : public RepairFixture {
 public:
  // Starts the case on a new library of its own.
  void Fresh() {
    Close();
    std::filesystem::remove_all(dir_);
    auto made = Create(kCtx, dir_, "R", options());
    ASSERT_TRUE(made) << made.error().Message();
    lib_ = *made;
  }

  std::vector<int64_t> Counts() {
    std::vector<int64_t> out;
    for (const std::string& q : kCounts) out.push_back(Int(q));
    return out;
  }

  // A sidecar as it is on disk; the test fails when it does not read.
  Sidecar ReadItem(const std::string& id) {
    auto s = ReadSidecar(itemJSON(id));
    EXPECT_TRUE(s) << s.error().Message();
    return s ? *s : Sidecar{};
  }
  void WriteItem(const Sidecar& s) {
    auto text = encodeSidecar(s);
    ASSERT_TRUE(text) << text.error().Message();
    testutil::WriteFile(itemJSON(s.Item.ID), *text);
  }
  // Pads the item's item.json with an unknown key to 17 MiB: still a valid
  // record, too large to be read.
  void Pad(const std::string& id) {
    std::string text = testutil::ReadFile(itemJSON(id));
    size_t end = text.rfind('}');
    ASSERT_NE(end, std::string::npos);
    text.insert(end, ",\n  \"padding\": \"" + std::string(17 << 20, 'x') +
                         "\"\n");
    testutil::WriteFile(itemJSON(id), text);
  }
};

TEST_F(RepairTest, BringsBackEverythingTheSidecarsHold) {
  IngestOptions named;
  named.Name = "Alpha";
  Item a = Add("a.txt", "alpha", named);
  Item b = Add("b.txt", "beta");
  Item c = Add("c.txt", "gamma");
  auto group = CreateTagGroup(*lib_, kCtx, "Animals", "red");
  ASSERT_TRUE(group) << group.error().Message();
  Tag cat;
  cat.Name = "cat";
  cat.GroupID = group->ID;
  ASSERT_TRUE(CreateTag(*lib_, kCtx, cat));
  ASSERT_TRUE(TagItems(*lib_, kCtx, {a.ID, b.ID}, {"cat", "dog"}, "user"));
  auto parent = CreateFolder(*lib_, kCtx, Folder{.Name = "Parent"});
  ASSERT_TRUE(parent) << parent.error().Message();
  auto child = CreateFolder(*lib_, kCtx,
                            Folder{.ParentID = parent->ID, .Name = "Child"});
  ASSERT_TRUE(child) << child.error().Message();
  ASSERT_TRUE(AddToFolder(*lib_, kCtx, child->ID, {a.ID, c.ID}));
  ASSERT_TRUE(CreateSmartFolder(*lib_, kCtx, "Smart", "",
                                rules::Rule{.Match = "all"}));
  ASSERT_TRUE(SetFolderPassword(*lib_, kCtx, parent->ID, "open sesame", ""));
  testutil::WriteFile(root_ + "/src/a2.txt", "alpha, second");
  VersionOptions v2;
  v2.Label = "second";
  ASSERT_TRUE(AddVersion(*lib_, kCtx, a.ID, root_ + "/src/a2.txt", v2));
  ASSERT_TRUE(SetText(*lib_, kCtx, b.ID,
                      Text{.Kind = "caption", .Content = "a caption"}));
  ASSERT_TRUE(Stack(*lib_, kCtx, {b.ID, c.ID}));
  ASSERT_TRUE(AddAnnotation(*lib_, kCtx, a.ID,
                            Annotation{.Kind = "rect",
                                       .X = 0.1,
                                       .Y = 0.1,
                                       .W = 0.2,
                                       .H = 0.2,
                                       .Text = "look"}));
  const std::vector<int64_t> before = Counts();
  const std::string name_a = Str("SELECT name FROM items WHERE id = ?", {a.ID});
  // A folder whose item.json names another item is left out.
  const std::string other = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
  std::filesystem::create_directories(dir_ + "/items/" + other);
  testutil::WriteFile(itemJSON(other), testutil::ReadFile(itemJSON(a.ID)));
  DropDatabase();

  RepairResult r = Repair();
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_EQ(r.Report.Items, 3);
  EXPECT_EQ(r.Report.Folders, 2);
  EXPECT_EQ(r.Report.Tags, 2);
  EXPECT_EQ(r.Report.Skipped, std::vector<std::string>{other});
  EXPECT_TRUE(r.Report.Unread.empty());
  EXPECT_EQ(r.Report.Moved, "");  // there was no database to move
  EXPECT_EQ(r.Report.Carried, 0);
  EXPECT_TRUE(NamesWith(backupDir(), "kov-broken-").empty());

  Reopen();
  const std::vector<int64_t> after = Counts();
  for (size_t i = 0; i < kCounts.size(); ++i) {
    EXPECT_EQ(after[i], before[i]) << kCounts[i];
  }
  EXPECT_EQ(Str("SELECT name FROM items WHERE id = ?", {a.ID}), name_a);
  // The keyword index is built again.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM items_fts WHERE items_fts MATCH 'Alpha'"),
            1);
}

// An item.json too large to read never costs its item: with the old
// database the item takes its rows from there, without it the item is made
// from its file; either way the file is kept in backup/ first.
TEST_F(RepairTest, KeepsAnItemWhoseItemJSONCannotBeRead) {
  struct Case {
    const char* name;
    bool old_database;
  };
  for (const Case& c : {Case{"with the old database", true},
                        Case{"without it", false}}) {
    SCOPED_TRACE(c.name);
    Fresh();

    IngestOptions named;
    named.Name = "Custom name";
    Item a = Add("photo.dat", std::string(5000, 'p'), named);
    ASSERT_TRUE(TagItems(*lib_, kCtx, {a.ID}, {"kept"}, "user"));
    auto folder = CreateFolder(*lib_, kCtx, Folder{.Name = "F"});
    ASSERT_TRUE(folder);
    ASSERT_TRUE(AddToFolder(*lib_, kCtx, folder->ID, {a.ID}));
    testutil::WriteFile(dir_ + "/items/" + a.ID + "/notes.dat", "small");
    Close();
    Pad(a.ID);
    const std::string padded = testutil::ReadFile(itemJSON(a.ID));
    ASSERT_GT(padded.size(), size_t{16} << 20);
    if (!c.old_database) DropDatabase();

    RepairResult r = Repair();
    ASSERT_FALSE(r.Err) << r.Err->Message();
    EXPECT_EQ(r.Report.Unread, std::vector<std::string>{a.ID});
    EXPECT_TRUE(r.Report.Skipped.empty());
    EXPECT_EQ(r.Report.Items, 1);
    auto copies = NamesWith(backupDir(), "kov-unread-");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].ends_with("-" + a.ID + ".json")) << copies[0];
    EXPECT_EQ(testutil::ReadFile(backupDir() + "/" + copies[0]), padded);
    // The item's sidecar is whole again.
    EXPECT_TRUE(ReadSidecar(itemJSON(a.ID)));

    Reopen();
    EXPECT_EQ(Str("SELECT hash FROM items WHERE id = ?", {a.ID}), a.Hash);
    EXPECT_EQ(Int("SELECT size FROM items WHERE id = ?", {a.ID}), a.Size);
    EXPECT_EQ(Str("SELECT rel_path FROM items WHERE id = ?", {a.ID}),
              a.RelPath);
    if (c.old_database) {
      EXPECT_EQ(Str("SELECT name FROM items WHERE id = ?", {a.ID}),
                "Custom name");
      EXPECT_EQ(Int("SELECT COUNT(*) FROM item_tags WHERE item_id = ?", {a.ID}),
                1);
      EXPECT_EQ(
          Int("SELECT COUNT(*) FROM item_folders WHERE item_id = ?", {a.ID}),
          1);
    } else {
      EXPECT_EQ(Str("SELECT name FROM items WHERE id = ?", {a.ID}), "photo");
      EXPECT_EQ(Int("SELECT missing FROM items WHERE id = ?", {a.ID}), 0);
    }
  }
}

TEST_F(RepairTest, SetsAsideTheDatabaseAndItsLogUnderOneStamp) {
  Add("a.txt", "alpha");
  Close();
  ::unlink((dir_ + "/kov.db-shm").c_str());
  testutil::WriteFile(dir_ + "/kov.db-wal", "");

  RepairResult r = Repair();
  ASSERT_FALSE(r.Err) << r.Err->Message();
  std::vector<std::string> broken = NamesWith(backupDir(), "kov-broken-");
  ASSERT_EQ(broken.size(), 2u);
  const std::string stamp = broken[0].substr(11, 15);
  EXPECT_EQ(broken[0], "kov-broken-" + stamp + ".db");
  EXPECT_EQ(broken[1], "kov-broken-" + stamp + ".db-wal");
  EXPECT_EQ(r.Report.Moved, backupDir() + "/" + broken[0]);
  EXPECT_EQ(r.Report.Items, 1);
  EXPECT_FALSE(core::Exists(backupDir() + "/kov-repair.json"));
}

// A repair that fails puts the old database and its log back, leaving no
// set-aside file and nothing of the new database.
TEST_F(RepairTest, AFailingRepairPutsTheOldFilesBack) {
  struct Case {
    const char* name;
    // Prepares the closed library with items a and b; returns the context
    // and progress of the repair.
    std::function<void(RepairTest&, const Item&, const Item&)> prepare;
    bool cancel;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"cancelled in the item walk", nullptr, true, "cancel"},
      {"two sidecars holding one annotation id",
       [](RepairTest& t, const Item& a, const Item& b) {
         Sidecar sa = t.ReadItem(a.ID);
         Sidecar sb = t.ReadItem(b.ID);
         sb.Annotations = sa.Annotations;
         t.WriteItem(sb);
       },
       false, "library: repair: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Item a = Add(std::string(c.name) + "-a.txt", c.name + std::string("a"));
    Item b = Add(std::string(c.name) + "-b.txt", c.name + std::string("b"));
    ASSERT_TRUE(AddAnnotation(*lib_, kCtx, a.ID,
                              Annotation{.Kind = "time", .T0 = 1, .T1 = 2}));
    const int64_t items = Int("SELECT COUNT(*) FROM items");
    Close();
    if (c.prepare) c.prepare(*this, a, b);
    testutil::WriteFile(dir_ + "/kov.db-wal", "");
    const ino_t db = Inode(dir_ + "/kov.db");

    auto [ctx, cancel] = core::WithCancel(kCtx);
    RepairProgress progress = [&, cancel = cancel](std::string_view stage,
                                                   int64_t, int64_t) {
      if (c.cancel && stage == "items") cancel();
    };
    RepairResult r = Repair(ctx, progress);
    ASSERT_TRUE(r.Err);
    EXPECT_NE(r.Err->Message().find(c.error), std::string::npos)
        << r.Err->Message();
    EXPECT_EQ(r.Report.Moved, "");
    EXPECT_TRUE(NamesWith(backupDir(), "kov-broken-").empty());
    EXPECT_FALSE(core::Exists(backupDir() + "/kov-repair.json"));
    EXPECT_EQ(Inode(dir_ + "/kov.db"), db);
    EXPECT_TRUE(core::Exists(dir_ + "/kov.db-wal"));

    Reopen();
    EXPECT_EQ(Int("SELECT COUNT(*) FROM items"), items);
  }
}

// A repair killed while its new database was being made leaves that
// database's rollback journal beside it. Once the old database is back under
// its name, that journal must be gone with the rest of the new files: SQLite
// would take it as the old database's own and roll the old one back to the
// empty file the journal began from.
TEST_F(RepairTest, AKillWhileTheNewDatabaseIsMadeLeavesNoJournalBehind) {
  Add("a.txt", "alpha");
  Add("b.txt", "beta");
  Close();
  const RepairRecord record{.stamp = "20240301-120000", .suffixes = {""}};
  ASSERT_TRUE(writeRepairRecord(dir_, record));
  const std::string db = dir_ + "/kov.db";
  ASSERT_EQ(::rename(db.c_str(), brokenPath(dir_, record.stamp, "").c_str()),
            0);
  // The new database as a kill leaves it while its first transaction
  // commits: an empty file and that transaction's journal, synced, which
  // says the database began with no pages.
  std::string journal(512, '\0');
  const unsigned char header[] = {
      0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7,  // magic
      0, 0, 0, 0,                                      // no pages logged
      0x12, 0x34, 0x56, 0x78,                          // checksum nonce
      0, 0, 0, 0,                                      // pages before
      0, 0, 0x02, 0,                                   // sector size 512
      0, 0, 0x10, 0};                                  // page size 4096
  journal.replace(0, sizeof(header),
                  std::string(reinterpret_cast<const char*>(header),
                              sizeof(header)));
  testutil::WriteFile(db, "");
  testutil::WriteFile(db + "-journal", journal);

  Reopen();
  EXPECT_EQ(Int("SELECT COUNT(*) FROM items"), 2);
  EXPECT_FALSE(core::Exists(db + "-journal"));
  EXPECT_FALSE(core::Exists(backupDir() + "/kov-repair.json"));
  EXPECT_TRUE(NamesWith(backupDir(), "kov-broken-").empty());
}

// Without tags.json the tags come from the item sidecars: one spelling of a
// name in any letter case makes one tag, under the id met first, and
// tags.json is written from what was made.
TEST_F(RepairTest, WithoutTagsJSONTagsAreMadeFromTheItems) {
  Item a = Add("a.txt", "alpha");
  Item b = Add("b.txt", "beta");
  ASSERT_TRUE(TagItems(*lib_, kCtx, {a.ID}, {"Cat"}, "user"));
  Close();
  Sidecar sa = ReadItem(a.ID);
  ASSERT_EQ(sa.Tags.size(), 1u);
  Sidecar sb = ReadItem(b.ID);
  SidecarTag other = sa.Tags[0];
  other.ID = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
  other.Name = "cat";
  sb.Tags = {other};
  WriteItem(sb);
  ::unlink((dir_ + "/tags.json").c_str());

  RepairResult r = Repair();
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_EQ(r.Report.Tags, 1);
  EXPECT_TRUE(core::Exists(dir_ + "/tags.json"));
  EXPECT_NE(testutil::ReadFile(dir_ + "/tags.json").find(sa.Tags[0].ID),
            std::string::npos);
  Reopen();
  EXPECT_EQ(Int("SELECT COUNT(*) FROM tags"), 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM item_tags WHERE tag_id = ?",
                {sa.Tags[0].ID}),
            2);
}

// What folders.json and tags.json hold that a rebuild cannot keep as it is.
TEST(RepairOrgTest, LeavesOutWhatNoLongerHolds) {
  auto doc = [](const char* text) {
    auto j = core::ParseJSON(text);
    EXPECT_TRUE(j) << text;
    return j ? *j : core::Json();
  };
  std::vector<sqlitedb::Statement> got;
  StatementSink sink = [&](sqlitedb::Statement st) {
    got.push_back(std::move(st));
  };
  OrgRebuild folders = rebuildFolders(
      doc(R"({"folders": [
        {"id": "child", "parentId": "late", "name": "Child",
         "coverItemId": "skipped-item"},
        {"id": "late", "name": "Late", "coverItemId": "item"},
        {"id": "late", "name": "Twice"}],
       "locks": [
        {"folderId": "late", "hash": "scrypt$x"},
        {"folderId": "gone", "hash": "scrypt$y"},
        {"folderId": "child", "hash": ""}]})"),
      {"item"}, sink);
  EXPECT_EQ(folders.count, 3);
  EXPECT_EQ(folders.ids, (std::set<std::string>{"child", "late"}));
  ASSERT_EQ(got.size(), 3u);  // two folders and one lock
  EXPECT_TRUE(got[0].args[1].IsNull());  // the parent came later
  EXPECT_TRUE(got[0].args[8].IsNull());  // the cover was not restored
  EXPECT_EQ(got[1].args[8], sqlitedb::Value("item"));
  EXPECT_EQ(got[2].args[0], sqlitedb::Value("late"));

  got.clear();
  OrgRebuild tags = rebuildTags(
      doc(R"({"groups": [{"id": "g", "name": "G"}],
              "tags": [{"id": "t1", "name": "in", "groupId": "g"},
                       {"id": "t2", "name": "out", "groupId": "nowhere"},
                       {"id": "", "name": "no id"},
                       {"id": "t3", "name": 7}]})"),
      sink);
  EXPECT_EQ(tags.ids, (std::set<std::string>{"t1", "t2"}));
  ASSERT_EQ(got.size(), 3u);  // the group and two tags
  EXPECT_EQ(got[1].args[6], sqlitedb::Value("g"));
  EXPECT_TRUE(got[2].args[6].IsNull());
}

TEST(RepairGuessTest, CountsItemFoldersAMillisecondEach) {
  struct Case {
    int folders;
    int64_t want_ms;
  };
  for (const Case& c : {Case{0, 1000}, Case{30, 1000}, Case{5000, 5000}}) {
    SCOPED_TRACE(c.folders);
    testutil::TempDir tmp;
    std::string items = tmp.Join("L.lumbralib/items");
    std::filesystem::create_directories(items + "/.hidden");
    testutil::WriteFile(items + "/a-file", "not a folder");
    for (int i = 0; i < c.folders; ++i) {
      std::filesystem::create_directory(items + "/" + std::to_string(i));
    }
    RepairGuess g = GuessRepair(tmp.Join("L.lumbralib"));
    EXPECT_EQ(g.Items, c.folders);
    EXPECT_EQ(g.Duration.count(), c.want_ms);
  }
}

}  // namespace
}  // namespace lumbra::library
