#include "library/ingest/merge.h"
#include "library/ingest/merge_internal.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/ingest/ingest_testing_test.h"
#include "library/library_internal.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;

TEST(MergeNoteTest, AddsOnlyWhatIsNew) {
  struct Case {
    std::string old, add, want;
    bool changed;
  };
  const Case kCases[] = {
      {"", "B", "B", true},
      {"  \n", " B ", "B", true},
      {"A\n\n  \n ", "B", "A\n\nB", true},
      {"one two three", "two", "one two three", false},
      {"A", "   ", "A", false},
  };
  for (const Case& c : kCases) {
    auto [note, changed] = mergeNote(c.old, c.add);
    EXPECT_EQ(note, c.want) << c.old << " + " << c.add;
    EXPECT_EQ(changed, c.changed) << c.old << " + " << c.add;
  }
}

class MergeTest : public libtest::IngestTest {
 protected:
  // A fresh item (its own content), with the options.
  Item Make(const IngestOptions& o = {}) {
    std::string n = std::to_string(++n_);
    return MustIn(Source("f" + n + ".txt", "content " + n), o).Item;
  }
  void Exec(const std::string& sql, const sqlitedb::Args& args = {}) {
    auto r = internal::Writer(L()).Exec(libtest::kIngestCtx, sql, args);
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }
  void Folder(const std::string& id, const std::string& parent = "") {
    Exec(
        "INSERT INTO folders (id, parent_id, name, created_at, updated_at) "
        "VALUES (?, ?, ?, 1, 1)",
        {sqlitedb::Value(id), sqlitedb::Nullable(parent), sqlitedb::Value(id)});
  }
  MergeReport Merge(const std::string& id, const IngestOptions& o,
                    bool agent = false) {
    auto r = MergeInto(L(), libtest::kIngestCtx, id, agent, o);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : MergeReport{};
  }
  int n_ = 0;
};

TEST_F(MergeTest, TagsAreAcceptedOnceWithoutRegardToCase) {
  IngestOptions first;
  first.Tags = {"Blue"};
  Item it = Make(first);
  // A suggestion of the AI for "Green".
  Exec(
      "INSERT INTO tags (id, name, created_at, updated_at) VALUES ('T1', "
      "'Green', 1, 1)");
  Exec(
      "INSERT INTO item_tags (item_id, tag_id, source, state, confidence, "
      "created_at) VALUES "
      "(?, 'T1', 'ai', 'suggested', 0.5, 1)",
      {sqlitedb::Value(it.ID)});

  IngestOptions o;
  o.Tags = {"Red", "red ", "RED", "blue", "green"};
  o.TagSource = "import";
  MergeReport r = Merge(it.ID, o);
  EXPECT_EQ(r.Tags, (std::vector<std::string>{"Red", "Green"}));
  EXPECT_TRUE(r.Changed());
  EXPECT_EQ(Count("SELECT count(*) FROM tags"), 3);
  EXPECT_EQ(
      Text("SELECT state || ' ' || source FROM item_tags WHERE tag_id = 'T1'"),
      "accepted import");
  EXPECT_EQ(Text("SELECT tags_text FROM items WHERE id = ?",
                 {sqlitedb::Value(it.ID)}),
            "Blue Green Red");
}

TEST_F(MergeTest, RestoresArchivesAndNotes) {
  Item it = Make();
  Exec(
      "UPDATE items SET deleted_at = 9, archived_at = 7, note = 'one two' "
      "WHERE id = ?",
      {sqlitedb::Value(it.ID)});
  IngestOptions o;
  o.Note = "two";
  MergeReport r = Merge(it.ID, o);
  EXPECT_TRUE(r.Restored);
  EXPECT_TRUE(r.Archived);
  EXPECT_FALSE(r.Note);
  EXPECT_TRUE(r.Changed());
  EXPECT_EQ(
      Count(
          "SELECT count(*) FROM items WHERE id = ? AND deleted_at IS NULL AND "
          "archived_at = 7",
          {sqlitedb::Value(it.ID)}),
      1);
  EXPECT_EQ(mergeReportJSON(r).dump(), R"({"restored":true,"archived":true})");
}

TEST_F(MergeTest, AnItemBehindALockIsLeftAlone) {
  L();
  Folder("Top");
  Folder("Inner", "Top");
  Folder("Open");
  Exec(
      "INSERT INTO folder_locks (folder_id, hash, created_at, updated_at) "
      "VALUES ('Top', 'h', 1, 1)");
  IngestOptions inside;
  inside.Folders = {"Inner"};
  Item hidden = Make(inside);
  IngestOptions o;
  o.Tags = {"Red"};
  o.Note = "new";
  MergeReport r = Merge(hidden.ID, o);
  EXPECT_EQ(r, MergeReport{.Locked = true});
  EXPECT_EQ(Count("SELECT count(*) FROM item_tags"), 0);

  // An agent may not put an item into a locked folder; the user may.
  Item plain = Make();
  IngestOptions folders;
  folders.Folders = {" Inner ", "Open", "Open", "Nowhere", ""};
  EXPECT_EQ(Merge(plain.ID, folders, true).Folders,
            std::vector<std::string>{"Open"});
  Item other = Make();
  EXPECT_EQ(Merge(other.ID, folders, false).Folders,
            (std::vector<std::string>{"Inner", "Open"}));
}

TEST_F(MergeTest, TheMirrorShowsReadableItemsWithTheirFolders) {
  L();
  Folder("A");
  Folder("B");
  IngestOptions in_both;
  in_both.Folders = {"B", "A"};
  Item shown = Make(in_both);
  Item plain = Make();
  Item trashed = Make();
  Item archived = Make();
  Item no_path = Make();
  IngestOptions linked;
  linked.Storage = std::string(kLinked);
  Item outside = MustIn(Source("outside.txt", "outside"), linked).Item;
  Exec("UPDATE items SET deleted_at = 5 WHERE id = ?",
       {sqlitedb::Value(trashed.ID)});
  Exec("UPDATE items SET archived_at = 5 WHERE id = ?",
       {sqlitedb::Value(archived.ID)});
  Exec("UPDATE items SET rel_path = '' WHERE id = ?",
       {sqlitedb::Value(no_path.ID)});

  auto ids = [&] {
    auto got = MirrorItems(L(), libtest::kIngestCtx);
    EXPECT_TRUE(got) << got.error().Message();
    std::vector<std::string> out;
    for (const MirrorItem& m : got.value_or(std::vector<MirrorItem>{})) {
      out.push_back(m.ID);
    }
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{shown.ID, plain.ID, outside.ID}));
  L().SetTrust(2);
  EXPECT_EQ(ids(), (std::vector<std::string>{shown.ID, plain.ID}));

  auto got = MirrorItems(L(), libtest::kIngestCtx);
  ASSERT_TRUE(got);
  MirrorItem want{shown.ID, shown.Name, "txt", L().FilePath(shown), {"B", "A"}};
  EXPECT_EQ(got->front(), want);
}

}  // namespace
}  // namespace lumbra::library
