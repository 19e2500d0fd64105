#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "library/model/item_json_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/catalogue/item_rows_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/catalogue/query.h"
#include "library/read.h"
#include "library/sidecar/sidecar_fixture_test.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using fixture::kCtx;
using fixture::ms;
using Ids = std::vector<std::string>;

class ItemRowTest : public fixture::LibraryTest {
 protected:
  // Inserts a row with the given column values over those of plain(id),
  // bypassing the row writer.
  void insertRaw(const std::string& id, const std::string& sets,
                 const sqlitedb::Args& args) {
    insert(plain(id));
    sqlitedb::Args all = args;
    all.emplace_back(id);
    exec("UPDATE items SET " + sets + " WHERE id = ?", all);
  }

  Item mustRead(const std::string& id) {
    auto it = ItemByID(*lib_, kCtx, id);
    EXPECT_TRUE(it) << it.error().Message();
    return it ? *it : Item{};
  }
};

TEST_F(ItemRowTest, ReadingCleansCutsAndChecks) {
  libtest::LogCapture log;
  // A three-byte character that the limit of 65,536 bytes would split.
  std::string long_note = std::string(65535, 'a') + "\xe2\x82\xac" +
                          std::string(70000 - 65538, 'b');
  ASSERT_EQ(long_note.size(), 70000u);
  insertRaw("01HWROW0000000000000000001",
            "note = ?, name = ?, missing = 7, file_ctime = NULL, "
            "pinned_at = 0, archived_at = 0, rel_path = '../x', "
            "stack_id = 'not-a-stack', stack_pos = 4",
            {long_note, "\tTwo\nlines\x01 "});

  Item it = mustRead("01HWROW0000000000000000001");
  EXPECT_EQ(it.Note, std::string(65535, 'a'));
  EXPECT_EQ(it.Name, "Two lines");
  EXPECT_TRUE(it.Missing);
  EXPECT_EQ(it.FileCTime, core::Time{});
  EXPECT_EQ(it.PinnedAt, core::Time{});
  EXPECT_EQ(it.ArchivedAt, core::Time{});
  EXPECT_EQ(it.RelPath, "");
  EXPECT_EQ(it.StackID, "");
  EXPECT_EQ(it.StackPos, 0);
  EXPECT_GT(it.Rid, 0);

  // Read again: each dropped field is logged once.
  mustRead("01HWROW0000000000000000001");
  EXPECT_EQ(log.Count("library: item \"01HWROW0000000000000000001\" in kov.db: "
                      "relPath names a file it may not"),
            1);
  EXPECT_EQ(log.Count("01HWROW0000000000000000001\" in kov.db: stack"), 1);

  // An exact limit stays whole.
  insertRaw("01HWROW0000000000000000002", "note = ?",
            {std::string(65536, 'n') + "tail"});
  EXPECT_EQ(mustRead("01HWROW0000000000000000002").Note.size(), 65536u);
}

TEST_F(ItemRowTest, WritingStoresWhatTheTableExpects) {
  libtest::LogCapture log;
  Item it = plain("01HWROW0000000000000000003");
  it.Name = std::string(1200, 'x');
  it.Note = std::string(65536, 'y') + "z";
  it.ThumbState = "";
  it.AIState = "";
  insert(it);
  EXPECT_EQ(log.Count("library: item name of 1200 bytes cut to 1000 "
                      "characters"),
            1);
  auto rows = internal::Writer(*lib_).Query(
      kCtx,
      "SELECT length(name), length(note), file_ctime IS NULL, "
      "deleted_at IS NULL, original_added_at IS NULL, pinned_at, archived_at, "
      "thumb_state, ai_state, meta FROM items WHERE id = ?",
      {it.ID});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0],
            (sqlitedb::Args{int64_t{1000}, int64_t{65536}, int64_t{1},
                            int64_t{1}, int64_t{1}, int64_t{0}, int64_t{0},
                            "pending", "pending", ""}));
}

TEST_F(ItemRowTest, ManyRowsInOneInsert) {
  std::vector<Item> items = {plain("01HWBATCH00000000000000001"),
                             plain("01HWBATCH00000000000000002"),
                             plain("01HWBATCH00000000000000003")};
  items[1].Rating = 5;
  auto st = insertItems(items);
  EXPECT_EQ(st.args.size(), 3u * kItemInsertCount);
  std::string one = "(" + marks(kItemInsertCount) + ")";
  std::string head = insertItem(items[0]).sql;
  ASSERT_TRUE(head.ends_with("VALUES " + one)) << head;
  head.resize(head.size() - one.size());
  EXPECT_EQ(st.sql, head + one + "," + one + "," + one);
  exec(st.sql, st.args);
  auto read = ItemsByID(*lib_, kCtx,
                        {items[0].ID, items[1].ID, items[2].ID, "nothing"});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 3u);
  EXPECT_EQ(mustRead(items[1].ID).Rating, 5);
  // An empty list asks nothing.
  auto none = ItemsByID(*lib_, kCtx, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(ItemRowTest, ByIdAndByHash) {
  auto missing = ItemByID(*lib_, kCtx, "01HWNOSUCH0000000000000000");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
  EXPECT_TRUE(missing.error().Message().starts_with(
      "item 01HWNOSUCH0000000000000000: "))
      << missing.error().Message();

  // The lower rid is in the Trash: the one out of it wins.
  Item trashed = plain("01HWHASH000000000000000001");
  trashed.Hash = "sha256:aa";
  trashed.DeletedAt = ms(1714550000000);
  Item live = plain("01HWHASH000000000000000002");
  live.Hash = "sha256:aa";
  Item later = plain("01HWHASH000000000000000003");
  later.Hash = "sha256:aa";
  insert(trashed);
  insert(live);
  insert(later);
  auto found = ItemByHash(*lib_, kCtx, "sha256:aa");
  ASSERT_TRUE(found);
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->ID, live.ID);
  // Read from the background connection as well.
  found = ItemByHash(*lib_, Background(kCtx), "sha256:aa");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->ID, live.ID);

  Item no_hash = plain("01HWHASH000000000000000004");
  insert(no_hash);
  auto empty = ItemByHash(*lib_, kCtx, "");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
  auto other = ItemByHash(*lib_, kCtx, "sha256:bb");
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

TEST_F(ItemRowTest, PendingThumbsNewestFirst) {
  const char* ids[] = {
      "01HWPEND000000000000000001", "01HWPEND000000000000000002",
      "01HWPEND000000000000000003", "01HWPEND000000000000000004",
      "01HWPEND000000000000000005"};
  for (const char* id : ids) insert(plain(id));
  exec("UPDATE items SET thumb_state = 'ready' WHERE id = ?", {ids[1]});
  exec("UPDATE items SET deleted_at = 1 WHERE id = ?", {ids[3]});

  auto all = PendingThumbs(*lib_, kCtx, 0);
  ASSERT_TRUE(all);
  Ids got;
  for (const Item& it : *all) got.push_back(it.ID);
  EXPECT_EQ(got, (Ids{ids[4], ids[2], ids[0]}));

  auto two = PendingThumbs(*lib_, kCtx, 2);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].ID, ids[2]);
}

TEST_F(ItemRowTest, ViewIDsAndItemsInFollowTheQuery) {
  // Added one minute apart: the later the id, the newer.
  const char* ids[] = {
      "01HWVIEW000000000000000001", "01HWVIEW000000000000000002",
      "01HWVIEW000000000000000003", "01HWVIEW000000000000000004",
      "01HWVIEW000000000000000005"};
  for (int i = 0; i < 5; ++i) {
    Item it = plain(ids[i]);
    it.AddedAt = ms(1714550000000 + i * 60000);
    insert(it);
  }
  exec("UPDATE items SET deleted_at = 1 WHERE id = ?", {ids[3]});
  exec("UPDATE items SET archived_at = 5 WHERE id = ?", {ids[1]});

  auto all = ViewIDs(*lib_, kCtx, Query{});
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(*all, (Ids{ids[4], ids[2], ids[0]}));
  auto page = ViewIDs(*lib_, kCtx, Query{.Limit = 1, .Offset = 1});
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_EQ(*page, (Ids{ids[2]}));
  auto rest = ViewIDs(*lib_, kCtx, Query{.Limit = 0, .Offset = 2});
  ASSERT_TRUE(rest) << rest.error().Message();
  EXPECT_EQ(*rest, (Ids{ids[0]}));

  // Paging: an offset alone pages with no limit (-1); neither: no paging.
  struct Case {
    int64_t limit, offset;
    bool paged;
    int64_t want_limit, want_offset;
  };
  const Case kCases[] = {
      {0, 20, true, -1, 20}, {5, -3, true, 5, 0}, {0, 0, false, 0, 0},
      {-2, 0, false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.limit << " " << c.offset);
    auto st = viewIDsStatement(Query{.Limit = c.limit, .Offset = c.offset});
    EXPECT_TRUE(st.sql.starts_with("SELECT id FROM items WHERE ")) << st.sql;
    EXPECT_EQ(st.sql.ends_with(" LIMIT ? OFFSET ?"), c.paged) << st.sql;
    if (c.paged) {
      ASSERT_GE(st.args.size(), 2u);
      EXPECT_EQ(sqlitedb::AsInt(st.args[st.args.size() - 2]), c.want_limit);
      EXPECT_EQ(sqlitedb::AsInt(st.args.back()), c.want_offset);
    }
  }

  // The picked ids the query selects, in its order; the Trash and the
  // archive stay out as the query says.
  Ids picked = {ids[0], ids[1], ids[3], ids[4], "01HWNOSUCH0000000000000000"};
  auto in = ItemsIn(*lib_, kCtx, picked, Query{});
  ASSERT_TRUE(in) << in.error().Message();
  Ids got;
  for (const Item& it : *in) got.push_back(it.ID);
  EXPECT_EQ(got, (Ids{ids[4], ids[0]}));
  in = ItemsIn(*lib_, kCtx, picked, Query{.Sort = "name"});
  ASSERT_TRUE(in) << in.error().Message();
  got.clear();
  for (const Item& it : *in) got.push_back(it.ID);
  EXPECT_EQ(got, (Ids{ids[0], ids[4]}));
  in = ItemsIn(*lib_, kCtx, picked, Query{.Trash = true});
  ASSERT_TRUE(in) << in.error().Message();
  ASSERT_EQ(in->size(), 1u);
  EXPECT_EQ((*in)[0].ID, ids[3]);
  // At random: no order at all; no ids: no query.
  auto random = itemsInStatement(Query{.Sort = "random"}, picked);
  EXPECT_EQ(random.sql.find("ORDER BY"), std::string::npos) << random.sql;
  EXPECT_TRUE(random.sql.ends_with(" AND id IN (SELECT value FROM json_each(?))"))
      << random.sql;
  in = ItemsIn(*lib_, kCtx, picked, Query{.Sort = "random"});
  ASSERT_TRUE(in) << in.error().Message();
  EXPECT_EQ(in->size(), 2u);
  in = ItemsIn(*lib_, kCtx, {}, Query{});
  ASSERT_TRUE(in);
  EXPECT_TRUE(in->empty());
}

TEST(ItemJSONTest, OmissionsAndAlwaysWrittenKeys) {
  fixture::LocalZone zone("UTC0");
  Item it;
  it.ID = "01HWJSON000000000000000001";
  it.Kind = "text";
  it.Storage = "managed";
  it.AddedAt = ms(1714559400123);
  // Fields without a key never appear.
  it.ThumbState = "ready";
  it.PrimaryColor = "#fff";
  it.Missing = true;
  it.TagsText = "a b";
  it.Rid = 7;
  EXPECT_EQ(core::EncodeJSON(itemJSON(it)),
            "{\"id\":\"01HWJSON000000000000000001\",\"kind\":\"text\","
            "\"ext\":\"\",\"mime\":\"\",\"name\":\"\",\"fileName\":\"\","
            "\"storage\":\"managed\",\"size\":0,\"addedAt\":"
            "\"2024-05-01T10:30:00.123Z\",\"updatedAt\":"
            "\"1970-01-01T00:00:00Z\"}");
  auto back = itemFromJSON(itemJSON(it));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->AddedAt, it.AddedAt);
  EXPECT_EQ(back->Rid, 0);
  EXPECT_FALSE(back->Missing);
}

}  // namespace
}  // namespace lumbra::library
