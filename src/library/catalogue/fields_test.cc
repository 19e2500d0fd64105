#include "library/catalogue/fields.h"
#include "library/catalogue/fields_internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "library/library_internal.h"
#include "library/model/item_json_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/sidecar/sidecar.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "library/model/item_row_internal.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;
using fixture::kCtx;
using fixture::ms;
using Ids = std::vector<std::string>;

class FieldsTest : public fixture::LibraryTest {
 protected:
  Item mustRead(const std::string& id) {
    auto it = ItemByID(*lib_, kCtx, id);
    EXPECT_TRUE(it) << id << ": " << it.error().Message();
    return it ? *it : Item{};
  }

  // The item record of the item's sidecar file, as JSON text.
  std::string sidecarItem(const std::string& id) {
    auto s = ReadSidecar(itemFile(id));
    if (!s) return "";
    return core::EncodeJSON(itemJSON(s->Item));
  }

  // Inserts count plain items with ids numbered from 1 and returns the ids.
  Ids many(const std::string& prefix, size_t count) {
    Ids ids;
    std::vector<Item> batch;
    for (size_t i = 1; i <= count; ++i) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%s%0*zu", prefix.c_str(),
                    static_cast<int>(26 - prefix.size()), i);
      ids.push_back(buf);
      batch.push_back(plain(buf));
      if (batch.size() == kInsertBatch || i == count) {
        auto st = insertItems(batch);
        exec(st.sql, st.args);
        batch.clear();
      }
    }
    return ids;
  }

  int64_t count(const std::string& where, const Ids& ids) {
    return queryInt("SELECT COUNT(*) FROM items WHERE " + where +
                        " AND id IN " + std::string(kJSONEach),
                    {jsonList(ids)});
  }
};

// Each user field: what the row, the sidecar and the events show after an
// edit, and the refusals that change nothing.
TEST_F(FieldsTest, UpdateItemFields) {
  const std::string long_note = std::string(65535, 'a') + "\xe2\x82\xac";
  struct Case {
    const char* name;
    ItemPatch patch;
    bool unknown = false;              // edit an id that has no row
    const core::Error* err = nullptr;  // the failure expected
    const char* err_text = "";         // a part of its text
    std::function<void(Item&)> want;   // the row after a success
    const char* file_has = "";         // a part of the sidecar's text
  };
  const Case kCases[] = {
      {.name = "name",
       .patch = {.Name = "  Sunset\tat sea  "},
       .want = [](Item& it) { it.Name = "Sunset at sea"; },
       .file_has = "\"name\": \"Sunset at sea\""},
      {.name = "rating",
       .patch = {.Rating = 3},
       .want = [](Item& it) { it.Rating = 3; },
       .file_has = "\"rating\": 3"},
      {.name = "rating 0",
       .patch = {.Rating = 0},
       .want = [](Item& it) { it.Rating = 0; }},
      {.name = "note",
       .patch = {.Note = "<b>hi</b> & bye"},
       .want = [](Item& it) { it.Note = "<b>hi</b> & bye"; },
       .file_has = "\"note\": \"\\u003cb\\u003ehi\\u003c/b\\u003e \\u0026 "
                   "bye\""},
      {.name = "long note",
       .patch = {.Note = long_note},
       .want = [](Item& it) { it.Note = std::string(65535, 'a'); }},
      {.name = "source",
       .patch = {.SourceURL = "https://x.test/p", .SourceApp = "Notes"},
       .want =
           [](Item& it) {
             it.SourceURL = "https://x.test/p";
             it.SourceApp = "Notes";
           },
       .file_has = "\"sourceApp\": \"Notes\""},
      {.name = "all",
       .patch = {.Name = "N",
                 .Rating = 5,
                 .Note = "",
                 .SourceURL = "",
                 .SourceApp = "A"},
       .want =
           [](Item& it) {
             it.Name = "N";
             it.Rating = 5;
             it.Note = "";
             it.SourceURL = "";
             it.SourceApp = "A";
           }},
      {.name = "empty name",
       .patch = {.Name = " \t\n", .Rating = 2},
       .err = &core::ErrInvalidRequest,
       .err_text = ": empty name: invalid request"},
      {.name = "rating 6",
       .patch = {.Rating = 6},
       .err = &core::ErrInvalidRequest,
       .err_text = ": rating 6: invalid request"},
      {.name = "rating -1",
       .patch = {.Rating = -1, .Note = "kept out"},
       .err = &core::ErrInvalidRequest,
       .err_text = ": rating -1: invalid request"},
      {.name = "unknown item",
       .patch = {.Rating = 1},
       .unknown = true,
       .err = &core::ErrNotFound,
       .err_text = ": not found"},
      {.name = "nothing given", .patch = {}},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    char id[32];
    std::snprintf(id, sizeof id, "01HWEDIT0000000000000000%02d", ++n);
    Item start = plain(id);
    start.Rating = 1;
    start.Note = "old note";
    start.SourceURL = "https://old.test/";
    insert(start);
    Item before = mustRead(id);
    now_ = ms(fixture::kNowMS + n * 1000);
    takeEvents();

    std::string target =
        c.unknown ? std::string("01HWNOSUCH0000000000000000") : std::string(id);
    auto r = UpdateItem(*lib_, kCtx, target, c.patch);
    auto events = takeEvents();
    if (c.err != nullptr) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(core::Is(r.error(), *c.err)) << r.error().Message();
      EXPECT_EQ(r.error().Message(),
                "item " + target + std::string(c.err_text));
    } else {
      ASSERT_TRUE(r) << r.error().Message();
    }
    Item after = mustRead(id);
    if (c.err != nullptr || !c.want) {
      EXPECT_EQ(after, before) << "the row is as it was";
      EXPECT_TRUE(events.empty());
      EXPECT_FALSE(fs::exists(itemFile(target)));
      continue;
    }
    Item want = before;
    c.want(want);
    want.UpdatedAt = now_;
    EXPECT_EQ(after, want);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].What, "items");
    EXPECT_EQ(events[0].IDs, Ids{id});
    EXPECT_EQ(sidecarItem(id), core::EncodeJSON(itemJSON(after)));
    EXPECT_NE(testutil::ReadFile(itemFile(id)).find(c.file_has),
              std::string::npos);
  }
}

TEST_F(FieldsTest, EditsKeepTheKeywordRowCurrent) {
  const std::string id = "01HKEYWORDROW0000000000000";
  auto st = insertItems({plain(id)});
  exec(st.sql, st.args);
  ItemPatch patch;
  patch.Name = "Sunset harbour";
  patch.Note = "red sails";
  ASSERT_TRUE(UpdateItem(*lib_, kCtx, id, patch));
  auto hits = [&](const std::string& match) {
    return queryInt(
        "SELECT count(*) FROM items_fts WHERE items_fts MATCH ? AND rowid = "
        "(SELECT rid FROM items WHERE id = ?) << 4",
        {sqlitedb::Value(match), sqlitedb::Value(id)});
  };
  EXPECT_EQ(hits("harbour"), 1);
  EXPECT_EQ(hits("note:sails"), 1);
  patch = {};
  patch.Name = "Dawn";
  ASSERT_TRUE(UpdateItem(*lib_, kCtx, id, patch));
  EXPECT_EQ(hits("harbour"), 0);
  EXPECT_EQ(hits("dawn"), 1);
  // The source application alone is in the keyword row too.
  patch = {};
  patch.SourceApp = "Quillpad";
  ASSERT_TRUE(UpdateItem(*lib_, kCtx, id, patch));
  EXPECT_EQ(hits("source:quillpad"), 1);
  // A rating alone leaves the keyword row as it was.
  patch = {};
  patch.Rating = 2;
  ASSERT_TRUE(UpdateItem(*lib_, kCtx, id, patch));
  EXPECT_EQ(hits("dawn"), 1);
}

TEST_F(FieldsTest, RateItems) {
  Ids ids = many("01HWRATE", 40);
  takeEvents();

  auto bad = RateItems(*lib_, kCtx, ids, 6);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "rating 6: invalid request");
  EXPECT_TRUE(core::Is(bad.error(), core::ErrInvalidRequest));
  ASSERT_TRUE(RateItems(*lib_, kCtx, {}, 3));
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(count("rating != 0", ids), 0);

  // Forty sidecars go through the funnel's writers; an unknown id changes
  // nothing but is announced with the rest.
  Ids asked = ids;
  asked.push_back("01HWRATE0000000000000000ZZ");
  ASSERT_TRUE(RateItems(*lib_, kCtx, asked, 4));
  EXPECT_EQ(
      count("rating = 4 AND updated_at = " + std::to_string(fixture::kNowMS),
            ids),
      40);
  for (const std::string& id : ids) {
    auto s = ReadSidecar(itemFile(id));
    ASSERT_TRUE(s) << id;
    EXPECT_EQ(s->Item.Rating, 4);
  }
  EXPECT_FALSE(fs::exists(itemFile("01HWRATE0000000000000000ZZ")));
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].IDs, asked);
}

TEST_F(FieldsTest, SetMedia) {
  insert(plain("01HWMEDIA00000000000000001"));
  ASSERT_TRUE(
      SetMedia(*lib_, kCtx, "01HWMEDIA00000000000000001",
               {.Width = 640, .Height = 480, .Duration = 12.5, .Pages = 0}));
  Item it = mustRead("01HWMEDIA00000000000000001");
  EXPECT_EQ(it.Width, 640);
  EXPECT_EQ(it.Height, 480);
  EXPECT_EQ(it.Duration, 12.5);
  EXPECT_EQ(it.UpdatedAt, now_);
  EXPECT_EQ(ReadSidecar(itemFile(it.ID))->Item.Duration, 12.5);
  // A missing item: no error, nothing made.
  ASSERT_TRUE(
      SetMedia(*lib_, kCtx, "01HWMEDIA0000000000000000Z", {.Width = 1}));
  EXPECT_FALSE(fs::exists(itemFile("01HWMEDIA0000000000000000Z")));
}

TEST_F(FieldsTest, ArchiveOnlyWhatChanges) {
  Ids ids = many("01HWARCH", 3);
  exec("UPDATE items SET archived_at = 5 WHERE id = ?", {ids[0]});
  exec("UPDATE items SET deleted_at = 5 WHERE id = ?", {ids[1]});
  takeEvents();

  auto changed = ArchiveItems(*lib_, kCtx, ids, true);
  ASSERT_TRUE(changed) << changed.error().Message();
  EXPECT_EQ(*changed, Ids{ids[2]});
  EXPECT_EQ(mustRead(ids[2]).ArchivedAt, now_);
  EXPECT_EQ(mustRead(ids[1]).ArchivedAt, core::Time{});
  EXPECT_EQ(ReadSidecar(itemFile(ids[2]))->Item.ArchivedAt, now_);
  EXPECT_FALSE(fs::exists(itemFile(ids[0])));
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].IDs, Ids{ids[2]});

  changed = ArchiveItems(*lib_, kCtx, ids, true);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->empty());
  EXPECT_TRUE(takeEvents().empty());

  changed = ArchiveItems(*lib_, kCtx, ids, false);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, (Ids{ids[0], ids[2]}));
  EXPECT_EQ(mustRead(ids[0]).ArchivedAt, core::Time{});
  EXPECT_EQ(mustRead(ids[2]).ArchivedAt, core::Time{});
}

// A library that writes no sidecars: its tests count rows and events only.
class FieldsRowsTest : public FieldsTest {
 protected:
  FieldsRowsTest() { write_sidecars_ = false; }
};

// 1,201 ids run as three chunks (500, 500, 201) inside one transaction: the
// state changes skip items in the Trash, the AI runs go for all, and a
// failure in the last chunk leaves nothing of the first two.
TEST_F(FieldsRowsTest, ChunkedUpdatesRunInOneTransaction) {
  Ids ids = many("01HWCHNK", 1201);
  exec("UPDATE items SET thumb_state = 'ready', ai_state = 'done'");
  exec("UPDATE items SET deleted_at = 1 WHERE id IN (?, ?)",
       {ids[0], ids[700]});
  exec(
      "INSERT INTO ai_runs (item_id, task, model_fp, status, updated_at) "
      "SELECT id, 'caption', 'm', 'ok', 1 FROM items");
  takeEvents();

  // The last id fails: nothing of the chunks before it stays.
  exec(
      "CREATE TRIGGER fail_last BEFORE UPDATE OF thumb_state ON items "
      "WHEN NEW.id = '" +
      ids.back() +
      "' BEGIN SELECT RAISE(ABORT, 'boom'); "
      "END");
  auto r = ThumbsPending(*lib_, kCtx, ids);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("thumbnails: "))
      << r.error().Message();
  EXPECT_EQ(count("thumb_state = 'pending'", ids), 0);
  EXPECT_TRUE(takeEvents().empty());
  exec("DROP TRIGGER fail_last");

  ASSERT_TRUE(ThumbsPending(*lib_, kCtx, ids));
  EXPECT_EQ(count("thumb_state = 'pending'", ids), 1199);
  EXPECT_EQ(mustRead(ids[700]).ThumbState, "ready");
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].IDs.size(), 1201u);

  ASSERT_TRUE(ResetAIItems(*lib_, kCtx, ids));
  EXPECT_EQ(count("ai_state = 'pending'", ids), 1199);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM ai_runs"), 0);
}

TEST_F(FieldsTest, RetryThumbsOnlyMovesFailed) {
  Ids ids = many("01HWRETRY", 3);
  exec("UPDATE items SET thumb_state = 'failed' WHERE id = ?", {ids[0]});
  exec("UPDATE items SET thumb_state = 'ready' WHERE id = ?", {ids[1]});
  exec("UPDATE items SET thumb_state = 'none' WHERE id = ?", {ids[2]});
  ASSERT_TRUE(RetryThumbs(*lib_, kCtx, ids));
  EXPECT_EQ(mustRead(ids[0]).ThumbState, "pending");
  EXPECT_EQ(mustRead(ids[1]).ThumbState, "ready");
  EXPECT_EQ(mustRead(ids[2]).ThumbState, "none");
  EXPECT_EQ(takeEvents().back().IDs, ids);
}

TEST_F(FieldsTest, RekindMatchesExtensionsInAnyCase) {
  struct Row {
    const char* id;
    const char* kind;
    const char* ext;
    const char* thumb;
  };
  const Row kRows[] = {
      {"01HWKIND000000000000000001", "other", "eps", "failed"},
      {"01HWKIND000000000000000002", "other", "EPS", "none"},
      {"01HWKIND000000000000000003", "other", "Eps", "ready"},
      {"01HWKIND000000000000000004", "image", "eps", "none"},
      {"01HWKIND000000000000000005", "other", "ai", "none"},
  };
  for (const auto& row : kRows) {
    Item it = plain(row.id);
    it.Kind = row.kind;
    it.Ext = row.ext;
    it.ThumbState = row.thumb;
    insert(it);
    exec("UPDATE items SET meta = '{\"w\":1}' WHERE id = ?", {row.id});
  }
  // To "other": only items whose thumbnail state is 'none'.
  auto ids = Rekind(*lib_, kCtx, {".EPS", "eps"}, "other");
  ASSERT_TRUE(ids) << ids.error().Message();
  EXPECT_EQ(*ids, Ids{kRows[1].id});

  ids = Rekind(*lib_, kCtx, {".EPS", "eps"}, "image");
  ASSERT_TRUE(ids);
  std::sort(ids->begin(), ids->end());
  EXPECT_EQ(*ids, (Ids{kRows[0].id, kRows[1].id, kRows[2].id}));
  for (int i : {0, 1, 2}) {
    Item it = mustRead(kRows[i].id);
    EXPECT_EQ(it.Kind, "image");
    EXPECT_EQ(it.ThumbState, "pending");
    EXPECT_EQ(
        queryInt("SELECT length(meta) FROM items WHERE id = ?", {kRows[i].id}),
        0);
  }
  EXPECT_EQ(mustRead(kRows[4].id).Kind, "other");
  auto none = Rekind(*lib_, kCtx, {" ", "."}, "image");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto bad = Rekind(*lib_, kCtx, {"ai"}, "hologram");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(core::Is(bad.error(), core::ErrInvalidRequest));
  EXPECT_TRUE(bad.error().Message().starts_with("rekind: "));
}

TEST_F(FieldsTest, RetryOutsideQueuesFailedWork) {
  Ids ids = many("01HWOUT", 2);
  exec("UPDATE items SET thumb_state = 'failed'");
  exec(
      "INSERT INTO ai_runs (item_id, task, model_fp, status, updated_at) "
      "VALUES (?1, 'ocr', 'm', 'failed', 1), (?1, 'caption', 'm', 'ok', 1), "
      "(?2, 'ocr', 'm', 'failed', 1)",
      {ids[0], ids[1]});
  ASSERT_TRUE(retryOutside(*lib_, kCtx, {ids[0]}));
  EXPECT_EQ(mustRead(ids[0]).ThumbState, "pending");
  EXPECT_EQ(mustRead(ids[1]).ThumbState, "failed");
  EXPECT_EQ(
      queryInt("SELECT COUNT(*) FROM ai_runs WHERE item_id = ?", {ids[0]}), 1);
  EXPECT_EQ(
      queryInt("SELECT COUNT(*) FROM ai_runs WHERE item_id = ?", {ids[1]}), 1);
  EXPECT_EQ(takeEvents().back().IDs, Ids{ids[0]});
}

// Derived state: the library's lock, no sidecar, its own announcement.
TEST_F(FieldsTest, ThumbAndMissingWriteNoSidecar) {
  Item known = plain("01HWTHUMB00000000000000001");
  known.Width = 800;
  known.Height = 600;
  insert(known);
  insert(plain("01HWTHUMB00000000000000002"));
  Thumb thumb{.State = "ready",
              .Ext = "webp",
              .Width = 256,
              .Height = 192,
              .PrimaryColor = "#102030",
              .SourceWidth = 4000,
              .SourceHeight = 3000};
  for (const char* id : {known.ID.c_str(), "01HWTHUMB00000000000000002"}) {
    ASSERT_TRUE(SetThumb(*lib_, kCtx, id, thumb));
  }
  Item a = mustRead(known.ID);
  EXPECT_EQ(a.Width, 800);
  EXPECT_EQ(a.Height, 600);
  EXPECT_EQ(a.ThumbState, "ready");
  EXPECT_EQ(a.ThumbExt, "webp");
  EXPECT_EQ(a.ThumbW, 256);
  EXPECT_EQ(a.PrimaryColor, "#102030");
  EXPECT_EQ(a.UpdatedAt, known.UpdatedAt);
  Item b = mustRead("01HWTHUMB00000000000000002");
  EXPECT_EQ(b.Width, 4000);
  EXPECT_EQ(b.Height, 3000);

  ASSERT_TRUE(SetMissing(*lib_, kCtx, known.ID, true));
  EXPECT_TRUE(mustRead(known.ID).Missing);
  auto bad = SetThumb(*lib_, kCtx, known.ID, {.State = "blurry"});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(core::Is(bad.error(), core::ErrInvalidRequest));

  EXPECT_FALSE(fs::exists(dir_ + "/items/" + known.ID));
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].What, "thumbs");
  EXPECT_EQ(events[0].IDs, Ids{known.ID});
  EXPECT_EQ(events[1].What, "thumbs");
  EXPECT_EQ(events[2].What, "items");
  EXPECT_EQ(events[2].IDs, Ids{known.ID});
}

TEST_F(FieldsTest, PluginSwitchKeepsItsInstallTime) {
  now_ = ms(1000);
  ASSERT_TRUE(SetPluginOn(*lib_, kCtx, "squash", "1.0", false));
  now_ = ms(2000);
  ASSERT_TRUE(SetPluginOn(*lib_, kCtx, "squash", "1.1", true));
  auto rows = internal::Writer(*lib_).Query(
      kCtx,
      "SELECT version, enabled, installed_at, updated_at FROM plugins "
      "WHERE id = 'squash'");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0],
            (sqlitedb::Args{"1.1", int64_t{1}, int64_t{1000}, int64_t{2000}}));
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(FieldsTest, PluginsOffListsOnlyThoseSwitchedOff) {
  auto off = PluginsOff(*lib_, kCtx);
  ASSERT_TRUE(off) << off.error().Message();
  EXPECT_TRUE(off->empty());  // no row: on
  ASSERT_TRUE(SetPluginOn(*lib_, kCtx, "squash", "1.0", false));
  ASSERT_TRUE(SetPluginOn(*lib_, kCtx, "crop", "2.0", true));
  ASSERT_TRUE(SetPluginOn(*lib_, kCtx, "blur", "0.1", false));
  off = PluginsOff(*lib_, kCtx);
  ASSERT_TRUE(off) << off.error().Message();
  EXPECT_EQ(*off, (std::set<std::string>{"blur", "squash"}));
  ASSERT_TRUE(SetPluginOn(*lib_, kCtx, "squash", "1.2", true));
  off = PluginsOff(*lib_, kCtx);
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, (std::set<std::string>{"blur"}));
}

}  // namespace
}  // namespace lumbra::library
