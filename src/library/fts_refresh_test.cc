#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library/fts.h"
#include "library/fts_internal.h"
#include "library/fts_rows.h"
#include "library/fts_rows_internal.h"
#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/model/schema.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "search/text.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using fixture::kCtx;
using Ids = std::vector<std::string>;

class FTSRefreshTest : public fixture::LibraryTest {
 protected:
  void SetUp() override {
    write_sidecars_ = false;
    LibraryTest::SetUp();
  }

  int64_t rid(const std::string& id) {
    return queryInt("SELECT rid FROM items WHERE id = ?",
                    {sqlitedb::Value(id)});
  }

  // The row ids the keyword query finds, in order.
  std::vector<int64_t> hits(const std::string& match) {
    std::vector<int64_t> out;
    auto rows = internal::Writer(*lib_).Query(
        kCtx,
        "SELECT rowid FROM items_fts WHERE items_fts MATCH ? ORDER BY rowid",
        {sqlitedb::Value(match)});
    EXPECT_TRUE(rows) << match << ": " << rows.error().Message();
    if (rows) {
      for (const auto& r : rows->rows) out.push_back(sqlitedb::AsInt(r[0]));
    }
    return out;
  }

  // The row ids the index holds, whatever their text, in order.
  std::vector<int64_t> rowIDs() {
    std::vector<int64_t> out;
    auto rows = internal::Writer(*lib_).Query(
        kCtx, "SELECT id FROM items_fts_docsize ORDER BY id", {});
    EXPECT_TRUE(rows) << rows.error().Message();
    if (rows) {
      for (const auto& r : rows->rows) out.push_back(sqlitedb::AsInt(r[0]));
    }
    return out;
  }

  // A phrase of the text in the index's form.
  static std::string phrase(const std::string& text) {
    return "\"" + search::SegmentBigrams(text) + "\"";
  }

  void tag(const std::string& item, const std::string& tag_id,
           const std::string& name, const std::string& state) {
    exec(
        "INSERT OR IGNORE INTO tags (id, name, created_at, updated_at) VALUES "
        "(?, ?, 0, 0)",
        {sqlitedb::Value(tag_id), sqlitedb::Value(name)});
    exec(
        "INSERT INTO item_tags (item_id, tag_id, source, state, confidence, "
        "created_at) VALUES (?, ?, 'user', ?, 1, 0)",
        {sqlitedb::Value(item), sqlitedb::Value(tag_id),
         sqlitedb::Value(state)});
  }

  void annotate(const std::string& item, const std::string& id,
                const std::string& text) {
    exec(
        "INSERT INTO annotations (id, item_id, kind, text, created_at, "
        "updated_at) VALUES (?, ?, 'rect', ?, 0, 0)",
        {sqlitedb::Value(id), sqlitedb::Value(item), sqlitedb::Value(text)});
  }

  void highlight(const std::string& item, const std::string& id,
                 const std::string& quote, const std::string& note) {
    exec(
        "INSERT INTO highlights (id, item_id, quote, note, created_at, "
        "updated_at) VALUES (?, ?, ?, ?, 0, 0)",
        {sqlitedb::Value(id), sqlitedb::Value(item), sqlitedb::Value(quote),
         sqlitedb::Value(note)});
  }

  // Inserts count plain items with ids numbered from 1.
  Ids many(const std::string& prefix, size_t count) {
    Ids ids;
    for (size_t i = 1; i <= count; ++i) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%s%0*zu", prefix.c_str(),
                    static_cast<int>(26 - prefix.size()), i);
      ids.push_back(buf);
      Item it = plain(buf);
      it.Name = "batchname";
      insert(it);
    }
    return ids;
  }
};

// A note cut for the refresh: a word that starts past byte 65,536.
std::string longNote() {
  std::string note;
  while (note.size() < 65540) note += "filler ";
  return note + "endword";
}

TEST_F(FTSRefreshTest, RefreshWritesTheItemsOwnRows) {
  const std::string a = "01HFTSA0000000000000000000";
  Item it = plain(a);
  it.Name = "小猫";
  it.SourceURL = "https://example.org/cats";
  it.SourceApp = " Browser ";
  insert(it);
  tag(a, "t1", "beta", "accepted");
  tag(a, "t2", "Alpha", "accepted");
  tag(a, "t3", "gamma", "suggested");
  annotate(a, "n1", "");
  annotate(a, "n2", "red fox");
  highlight(a, "h1", "quick", "brown");
  exec("UPDATE items SET note = ? WHERE id = ?",
       {sqlitedb::Value(longNote()), sqlitedb::Value(a)});
  const int64_t base = rid(a) << 4;

  EXPECT_TRUE(hits(phrase("小猫")).empty()) << "no rows before the refresh";
  ASSERT_TRUE(refreshMeta(*lib_, kCtx, {a, "01HGONE00000000000000000000"}));

  EXPECT_EQ(hits(phrase("小猫")), std::vector<int64_t>{base});
  EXPECT_EQ(hits("tags:alpha AND tags:beta"), std::vector<int64_t>{base});
  EXPECT_TRUE(hits("tags:gamma").empty()) << "suggested tags are not indexed";
  EXPECT_EQ(hits("source:browser"), std::vector<int64_t>{base});
  EXPECT_TRUE(hits("note:endword").empty()) << "the refresh cuts the note";
  EXPECT_EQ(hits("fox"), std::vector<int64_t>{base | AnnotationSlot});
  EXPECT_EQ(hits("\"quick brown\""),
            std::vector<int64_t>{base | HighlightSlot});
  auto tags = internal::Writer(*lib_).Query(
      kCtx, "SELECT tags_text FROM items WHERE id = ?", {sqlitedb::Value(a)});
  ASSERT_TRUE(tags);
  EXPECT_EQ(sqlitedb::AsString(tags->rows[0][0]), "Alpha beta");

  // Annotations that are all empty leave no row; the old one goes.
  exec("UPDATE annotations SET text = ''");
  exec("DELETE FROM highlights");
  exec("UPDATE items SET name = 'dog'");
  ASSERT_TRUE(refreshMeta(*lib_, kCtx, {a}));
  EXPECT_TRUE(hits("fox").empty());
  EXPECT_TRUE(hits("quick").empty());
  EXPECT_TRUE(hits(phrase("小猫")).empty());
  EXPECT_EQ(hits("dog"), std::vector<int64_t>{base});
}

TEST_F(FTSRefreshTest, RefreshCutsTheNoteAtExactly65536Bytes) {
  // The word "abcdz" takes bytes 65,532 to 65,536: the refresh keeps
  // "abcd", the rebuild the whole word.
  const std::string a = "01HFTSE0000000000000000000";
  insert(plain(a));
  exec(
      "UPDATE items SET note = ? WHERE id = ?",
      {sqlitedb::Value(std::string(65532, ' ') + "abcdz"), sqlitedb::Value(a)});
  const std::vector<int64_t> base{rid(a) << 4};
  ASSERT_TRUE(refreshMeta(*lib_, kCtx, {a}));
  EXPECT_EQ(hits("note:abcd"), base);
  EXPECT_TRUE(hits("note:abcdz").empty());
  ASSERT_TRUE(RebuildFTS(*lib_, kCtx));
  EXPECT_TRUE(hits("note:abcd").empty());
  EXPECT_EQ(hits("note:abcdz"), base);
}

TEST_F(FTSRefreshTest, UntaggedItemHasAnEmptyTagsText) {
  const std::string a = "01HFTSB0000000000000000000";
  insert(plain(a));
  exec("UPDATE items SET tags_text = 'stale'");
  ASSERT_TRUE(refreshMeta(*lib_, kCtx, {a}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM items WHERE tags_text = ''"), 1);
}

TEST_F(FTSRefreshTest, RefreshAndRebuildCoverManyBatches) {
  Ids ids = many("01HMANY", 2 * kFTSBatch + 7);
  ASSERT_TRUE(refreshMeta(*lib_, kCtx, ids));
  EXPECT_EQ(hits("batchname").size(), ids.size());
  ASSERT_TRUE(RebuildFTS(*lib_, kCtx));
  EXPECT_EQ(hits("batchname").size(), ids.size());
}

TEST_F(FTSRefreshTest, RebuildWritesEverySlot) {
  const std::string a = "01HFTSC0000000000000000000";
  const std::string b = "01HFTSD0000000000000000000";
  Item ia = plain(a);
  ia.Name = "中文 harbour";
  insert(ia);
  // Stored notes are cut already; one written by an older version may not be.
  exec("UPDATE items SET note = ? WHERE id = ?",
       {sqlitedb::Value(longNote()), sqlitedb::Value(a)});
  insert(plain(b));
  tag(a, "t1", "sea", "accepted");
  annotate(a, "n1", "red fox");
  highlight(a, "h1", "quick", "brown");
  for (const auto& [kind, content] :
       std::vector<std::pair<std::string, std::string>>{
           {"ocr", "scanned"},
           {"doc", "printed"},
           {"transcript", "spoken"},
           {"caption", "described"},
           {"web", "saved"}}) {
    exec(
        "INSERT INTO texts (item_rid, kind, content, updated_at) VALUES "
        "((SELECT rid FROM items WHERE id = ?), ?, ?, 0)",
        {sqlitedb::Value(a), sqlitedb::Value(kind), sqlitedb::Value(content)});
  }
  exec("INSERT INTO chapters (item_id, list, updated_at) VALUES (?, ?, 0)",
       {sqlitedb::Value(a),
        sqlitedb::Value(
            R"([{"start":0,"title":"Opening"},{"start":9,"title":"Storm"}])")});
  exec(
      "INSERT INTO chapters (item_id, list, updated_at) VALUES (?, 'not json', "
      "0)",
      {sqlitedb::Value(b)});
  // A stale row of a former name goes with the rebuild.
  exec("INSERT INTO items_fts (rowid, name) VALUES (?, 'stale')",
       {sqlitedb::Value(rid(b) << 4)});

  ASSERT_TRUE(RebuildFTS(*lib_, kCtx));
  const int64_t base = rid(a) << 4;
  struct Case {
    std::string match;
    int64_t slot;
  } cases[] = {{phrase("中文"), 0}, {"tags:sea", 0}, {"note:endword", 0},
               {"scanned", 1},      {"printed", 2},  {"spoken", 3},
               {"described", 4},    {"saved", 5},    {"fox", 6},
               {"storm", 7},        {"brown", 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(hits(c.match), std::vector<int64_t>{base | c.slot}) << c.match;
  }
  EXPECT_TRUE(hits("stale").empty());
  EXPECT_EQ(hits("item").size(), 1u)
      << "b has its metadata row, no chapter row";
}

TEST_F(FTSRefreshTest, EachSlotHoldsItsRowAndNoOther) {
  const std::string a = "01HFTSF0000000000000000000";
  const std::string b = "01HFTSG0000000000000000000";
  insert(plain(a));
  insert(plain(b));
  annotate(a, "n1", "pencil mark");
  highlight(a, "h1", "quoted", "");
  for (const char* kind : {"ocr", "doc", "transcript", "caption", "web"}) {
    exec(
        "INSERT INTO texts (item_rid, kind, content, updated_at) VALUES "
        "((SELECT rid FROM items WHERE id = ?), ?, 'words', 0)",
        {sqlitedb::Value(a), sqlitedb::Value(std::string(kind))});
  }
  exec("INSERT INTO chapters (item_id, list, updated_at) VALUES (?, ?, 0)",
       {sqlitedb::Value(a),
        sqlitedb::Value(std::string(R"([{"start":0,"title":"Intro"}])"))});
  const int64_t ra = rid(a);
  const int64_t rb = rid(b);
  ASSERT_LT(ra, rb);

  // A refresh writes the item's own rows: 0, 6 and 8; a gone id nothing.
  ASSERT_TRUE(refreshMeta(*lib_, kCtx, {b, "01HGONE00000000000000000000", a}));
  EXPECT_EQ(rowIDs(),
            (std::vector<int64_t>{ra * 16, ra * 16 + 6, ra * 16 + 8, rb * 16}));

  // A rebuild writes every row of slots 0 to 8, rid * 16 + slot.
  ASSERT_TRUE(RebuildFTS(*lib_, kCtx));
  std::vector<int64_t> want;
  for (int64_t slot = 0; slot <= 8; ++slot) want.push_back(ra * 16 + slot);
  want.push_back(rb * 16);
  EXPECT_EQ(rowIDs(), want);
}

TEST_F(FTSRefreshTest, RebuildAfterDeletesSkipsTheGaps) {
  Ids ids = many("01HDEL", 2 * kFTSBatch + 3);
  ASSERT_TRUE(refreshMeta(*lib_, kCtx, ids));
  // Delete items around the first batch boundary and the last one: their
  // rows go with them, and the rebuild neither brings them back nor stops
  // at the gaps.
  Ids gone = {ids[0], ids[kFTSBatch - 1], ids[kFTSBatch], ids.back()};
  for (const std::string& id : gone) {
    exec("DELETE FROM items WHERE id = ?", {sqlitedb::Value(id)});
  }
  const size_t left = ids.size() - gone.size();
  EXPECT_EQ(hits("batchname").size(), left);
  ASSERT_TRUE(RebuildFTS(*lib_, kCtx));
  EXPECT_EQ(hits("batchname").size(), left);
  EXPECT_EQ(rowIDs().size(), left);
  // A refresh of deleted items writes nothing for them.
  ASSERT_TRUE(refreshMeta(*lib_, kCtx, gone));
  EXPECT_EQ(rowIDs().size(), left);
}

// A batch that fails is undone whole; the batches before it stay.
TEST_F(FTSRefreshTest, FailedBatchLeavesTheEarlierOnes) {
  Ids ids = many("01HFAIL", kFTSBatch + 10);
  exec(
      "CREATE TRIGGER fail_tags BEFORE UPDATE OF tags_text ON items WHEN "
      "NEW.id = '" +
      ids[kFTSBatch + 5] + "' BEGIN SELECT RAISE(ABORT, 'boom'); END");

  auto refreshed = refreshMeta(*lib_, kCtx, ids);
  ASSERT_FALSE(refreshed);
  EXPECT_TRUE(refreshed.error().Message().starts_with("fts: "))
      << refreshed.error().Message();
  EXPECT_EQ(hits("batchname").size(), kFTSBatch);
  for (size_t i = kFTSBatch; i < ids.size(); ++i) {
    EXPECT_EQ(queryInt("SELECT count(*) FROM items_fts_docsize WHERE id = ?",
                       {sqlitedb::Value(rid(ids[i]) << 4)}),
              0)
        << i;
  }

  auto rebuilt = RebuildFTS(*lib_, kCtx);
  ASSERT_FALSE(rebuilt);
  EXPECT_TRUE(rebuilt.error().Message().starts_with("library: fts: "))
      << rebuilt.error().Message();
  EXPECT_EQ(hits("batchname").size(), kFTSBatch);

  exec("DROP TRIGGER fail_tags");
  ASSERT_TRUE(RebuildFTS(*lib_, kCtx));
  EXPECT_EQ(hits("batchname").size(), ids.size());
}

TEST(ChapterTitlesTest, JoinsTitlesOrRefuses) {
  struct Case {
    const char* list;
    std::optional<std::string> want;
  };
  const Case kCases[] = {
      {R"([{"start":1,"title":"A"},{"start":2,"title":"B c"}])", "A\nB c"},
      {"[]", ""},
      {R"([{"Title":"Any case","START":3}])", "Any case"},
      {R"([{"start":1},{"title":null,"start":null},{"title":"B"}])", "B"},
      {R"([{"start":1,"title":"A"},{"start":"2","title":"B"}])", std::nullopt},
      {R"([{"start":1,"title":7}])", std::nullopt},
      {R"([{"start":1,"title":"A"},1])", std::nullopt},
      {"{}", std::nullopt},
      {"[1]", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(chapterTitles(c.list), c.want) << c.list;
  }
}

}  // namespace
}  // namespace lumbra::library
