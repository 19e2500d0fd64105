#include "library/model/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/context.h"
#include "core/format.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"
#include "store/sqlitedb/open.h"
#include "store/sqlitedb/schema.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using sqlitedb::Args;
using sqlitedb::Conn;
using sqlitedb::Migration;

std::string Join(const std::vector<std::string>& parts, const char* sep = ",") {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// An item row with only the columns the first migration has.
std::string ItemSQL(int64_t rid, std::string_view id, int64_t added_at = 1000) {
  return core::Sprintf(
      "INSERT INTO items (rid, id, kind, name, storage, added_at, updated_at) "
      "VALUES (%d, '%s', 'image', 'name of %s', 'managed', %d, %d)",
      rid, id, id, added_at, added_at);
}

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = Migrations();
    ASSERT_TRUE(m.has_value()) << m.error().Message();
    all_ = *m;
  }

  // Opens the library database with the first `count` migrations (all by
  // default), migrating it as far as that.
  std::unique_ptr<Conn> Open(size_t count = kSchemaVersion) {
    std::vector<Migration> list(all_.begin(), all_.begin() + count);
    auto c = sqlitedb::OpenWith(ctx_, path_, list);
    EXPECT_TRUE(c.has_value()) << c.error().Message();
    return c ? std::move(*c) : nullptr;
  }

  core::Result<void> Try(Conn& c, std::string_view sql, const Args& args = {}) {
    auto r = c.Exec(ctx_, sql, args);
    if (!r) return core::Fail(sqlitedb::Wrap("test", r.error()));
    return {};
  }

  void Run(Conn& c, std::string_view sql, const Args& args = {}) {
    auto r = c.Exec(ctx_, sql, args);
    EXPECT_TRUE(r.has_value()) << sql << ": " << r.error().Message();
  }

  // The first column of every row, as text ("NULL" for NULL).
  std::vector<std::string> Strings(Conn& c, std::string_view sql,
                                   const Args& args = {}) {
    std::vector<std::string> out;
    auto r = c.Query(ctx_, sql, args);
    EXPECT_TRUE(r.has_value()) << sql << ": " << r.error().Message();
    if (!r) return out;
    for (const auto& row : r->rows) {
      out.push_back(row[0].IsNull() ? "NULL" : sqlitedb::AsString(row[0]));
    }
    return out;
  }

  std::string Text(Conn& c, std::string_view sql, const Args& args = {}) {
    return Join(Strings(c, sql, args));
  }

  int64_t Int(Conn& c, std::string_view sql, const Args& args = {}) {
    auto r = c.Query(ctx_, sql, args);
    EXPECT_TRUE(r.has_value()) << sql << ": " << r.error().Message();
    if (!r || r->rows.empty()) return -1;
    return sqlitedb::AsInt(r->rows[0][0]);
  }

  int64_t Gen(Conn& c) { return Int(c, "SELECT n FROM listing_gen"); }

  // The schema as text, one line per object, for comparing two databases.
  std::string SchemaText(Conn& c) {
    return Join(
        Strings(c,
                "SELECT type || ' ' || name || ' ' || COALESCE(sql, '') "
                "FROM sqlite_master ORDER BY type, name"),
        "\n");
  }

  // The dump kept in testdata/schema.sql: every entry of sqlite_schema
  // (SQLite's own and the keyword index's shadow tables included), sorted by
  // type and name, as a comment line naming it and its SQL. Entries SQLite
  // makes for itself have no SQL and stand as the comment alone.
  std::string SchemaDump(Conn& c) {
    std::string out = core::Sprintf(
        "-- The schema of a freshly migrated library database (version %d):\n"
        "-- every entry of sqlite_schema, sorted by type and name.\n"
        "-- Written by SchemaTest.MatchesTheDump with "
        "LUMBRA_UPDATE_GOLDEN=1.\n",
        kSchemaVersion);
    auto r = c.Query(ctx_,
                     "SELECT type, name, tbl_name, sql FROM sqlite_schema "
                     "ORDER BY type, name");
    EXPECT_TRUE(r.has_value()) << r.error().Message();
    if (!r) return out;
    for (const auto& row : r->rows) {
      out += core::Sprintf("\n-- %s %s on %s\n", sqlitedb::AsString(row[0]),
                           sqlitedb::AsString(row[1]),
                           sqlitedb::AsString(row[2]));
      if (!row[3].IsNull()) out += sqlitedb::AsString(row[3]) + ";\n";
    }
    return out;
  }

  testutil::TempDir dir_;
  std::string path_ = dir_.Join("kov.db");
  core::Context ctx_ = core::Context::Background();
  std::vector<Migration> all_;
};

TEST_F(SchemaTest, MigrationsAreTheNumberedFiles) {
  const std::vector<std::string> kNames = {
      "001_init.sql",           "002_ai.sql",
      "003_versions.sql",       "004_folder_order.sql",
      "005_chapters.sql",       "006_meta_source.sql",
      "007_summary.sql",        "008_dup_prints.sql",
      "009_palette_accent.sql", "010_pin_cover.sql",
      "011_speech.sql",         "012_point_annotations.sql",
      "013_boards.sql",         "014_live.sql",
      "015_view_indexes.sql",   "016_listing_gen.sql",
      "017_folder_locks.sql",   "018_original_added.sql",
      "019_highlights.sql",     "020_archive.sql",
      "021_stacks.sql",         "022_version_kept.sql",
      "023_look_prints.sql",    "024_suggestion_tags.sql",
      "025_superseded.sql",     "026_unsynced_sidecars.sql",
      "027_items_size.sql",
  };
  std::vector<std::string> files;
  for (const auto& f : MigrationFiles()) files.emplace_back(f.path);
  std::sort(files.begin(), files.end());
  std::vector<std::string> want;
  for (const auto& n : kNames) want.push_back("migrations/" + n);
  EXPECT_EQ(files, want);

  ASSERT_EQ(all_.size(), static_cast<size_t>(kSchemaVersion));
  for (size_t i = 0; i < all_.size(); ++i) {
    EXPECT_EQ(all_[i].Version, static_cast<int64_t>(i) + 1);
    EXPECT_FALSE(all_[i].Statements.empty()) << kNames[i];
    // No statement was split inside a trigger or left without its end.
    for (const auto& s : all_[i].Statements) {
      EXPECT_TRUE(s.ends_with(";")) << kNames[i] << ": " << s;
    }
  }
  // Loaded once and shared.
  auto again = Migrations();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->size(), all_.size());
}

TEST_F(SchemaTest, NewDatabaseReachesTheLastVersionSound) {
  auto c = Open();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(sqlitedb::UserVersion(ctx_, *c).value_or(-1), kSchemaVersion);
  auto check = sqlitedb::IntegrityCheck(ctx_, *c);
  EXPECT_TRUE(check.has_value()) << check.error().Message();
  EXPECT_EQ(Text(*c, "SELECT count(*) FROM pragma_foreign_key_check"), "0");
  EXPECT_EQ(Int(*c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(Text(*c, "SELECT id || ':' || n FROM listing_gen"), "1:0");
  EXPECT_EQ(Int(*c, "SELECT count(*) FROM suggestion_tags"), 0);
  EXPECT_EQ(Int(*c, "SELECT count(*) FROM sqlite_master WHERE type = 'view'"),
            0);

  // Opening again applies nothing and keeps the version.
  c.reset();
  c = Open();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(sqlitedb::UserVersion(ctx_, *c).value_or(-1), kSchemaVersion);
}

// The schema is reviewed as one file: testdata/schema.sql holds the dump of a
// freshly migrated database (SchemaDump), and a migration that changes the
// schema changes that file in the same commit. To write it anew on purpose,
// run this test with LUMBRA_UPDATE_GOLDEN=1 in the environment (e.g. the
// library_test program with --gtest_filter=SchemaTest.MatchesTheDump), and
// review the diff.
TEST_F(SchemaTest, MatchesTheDump) {
  auto c = Open();
  ASSERT_NE(c, nullptr);
  const std::string got = SchemaDump(*c);
  const std::string file = std::string(LUMBRA_TESTDATA) + "/schema.sql";
  const char* update = std::getenv("LUMBRA_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    testutil::WriteFile(file, got);
    ASSERT_EQ(testutil::ReadFile(file), got) << "could not write " << file;
    return;
  }
  EXPECT_EQ(got, testutil::ReadFile(file))
      << file << " differs from the migrated schema; if the change is meant, "
      << "write it again with LUMBRA_UPDATE_GOLDEN=1 and review its diff";
}

TEST_F(SchemaTest, ChecksAndKeysRefuseBadRows) {
  struct Case {
    const char* what;
    const char* sql;
    // nullptr: the row is taken.
    const core::Error* refused;
  };
  const core::Error* kBad = &core::ErrInvalidRequest;
  const core::Error* kTaken = &core::ErrAlreadyExists;
  const std::vector<Case> kCases = {
      {"item kind font",
       "INSERT INTO items (id, kind, name, storage, added_at, updated_at) "
       "VALUES ('I2', 'font', 'n', 'linked', 1, 1)",
       nullptr},
      {"item kind movie",
       "INSERT INTO items (id, kind, name, storage, added_at, updated_at) "
       "VALUES ('I3', 'movie', 'n', 'managed', 1, 1)",
       kBad},
      {"item storage cloud",
       "INSERT INTO items (id, kind, name, storage, added_at, updated_at) "
       "VALUES ('I3', 'image', 'n', 'cloud', 1, 1)",
       kBad},
      {"item id twice",
       "INSERT INTO items (id, kind, name, storage, added_at, updated_at) "
       "VALUES ('I1', 'image', 'n', 'managed', 1, 1)",
       kTaken},
      {"item without id",
       "INSERT INTO items (kind, name, storage, added_at, updated_at) "
       "VALUES ('image', 'n', 'managed', 1, 1)",
       kBad},
      {"rating 5", "UPDATE items SET rating = 5 WHERE id = 'I1'", nullptr},
      {"rating 6", "UPDATE items SET rating = 6 WHERE id = 'I1'", kBad},
      {"rating -1", "UPDATE items SET rating = -1 WHERE id = 'I1'", kBad},
      {"thumb state done",
       "UPDATE items SET thumb_state = 'done' WHERE id = 'I1'", kBad},
      {"thumb state none",
       "UPDATE items SET thumb_state = 'none' WHERE id = 'I1'", nullptr},
      {"tag in other case",
       "INSERT INTO tags (id, name, created_at, updated_at) "
       "VALUES ('T2', 'Sky', 1, 1)",
       kTaken},
      {"another tag",
       "INSERT INTO tags (id, name, created_at, updated_at) "
       "VALUES ('T2', 'sea', 1, 1)",
       nullptr},
      {"folder without id",
       "INSERT INTO folders (id, name, created_at, updated_at) "
       "VALUES (NULL, 'f', 1, 1)",
       kBad},
      {"tag group names keep case",
       "INSERT INTO tag_groups (id, name, created_at) "
       "VALUES ('G1', 'People', 1), ('G2', 'people', 1)",
       nullptr},
      {"tag group name twice",
       "INSERT INTO tag_groups (id, name, created_at) "
       "VALUES ('G3', 'People', 1)",
       kTaken},
      {"tag source meta",
       "INSERT INTO item_tags (item_id, tag_id, source, created_at) "
       "VALUES ('I1', 'T1', 'meta', 1)",
       nullptr},
      {"tag source bot",
       "INSERT INTO item_tags (item_id, tag_id, source, created_at) "
       "VALUES ('I1', 'T2', 'bot', 1)",
       kBad},
      {"tag state maybe",
       "INSERT INTO item_tags (item_id, tag_id, state, created_at) "
       "VALUES ('I1', 'T2', 'maybe', 1)",
       kBad},
      {"tag of no item",
       "INSERT INTO item_tags (item_id, tag_id, created_at) "
       "VALUES ('NOPE', 'T2', 1)",
       kBad},
      {"membership in no folder",
       "INSERT INTO item_folders (item_id, folder_id, added_at) "
       "VALUES ('I1', 'NOPE', 1)",
       kBad},
      {"summary suggestion",
       "INSERT INTO field_suggestions (item_id, field, value, created_at) "
       "VALUES ('I1', 'summary', 'Two sentences.', 1)",
       nullptr},
      {"colour suggestion",
       "INSERT INTO field_suggestions (item_id, field, value, created_at) "
       "VALUES ('I1', 'colour', 'red', 1)",
       kBad},
      {"folder suggestion maybe",
       "INSERT INTO folder_suggestions (item_id, folder_id, state, "
       "created_at) VALUES ('I1', 'F1', 'maybe', 1)",
       kBad},
      {"point annotation",
       "INSERT INTO annotations (id, item_id, kind, page, created_at, "
       "updated_at) VALUES ('A1', 'I1', 'point', 3, 1, 1)",
       nullptr},
      {"circle annotation",
       "INSERT INTO annotations (id, item_id, kind, created_at, "
       "updated_at) VALUES ('A2', 'I1', 'circle', 1, 1)",
       kBad},
      {"text kind speech",
       "INSERT INTO texts (item_rid, kind, updated_at) "
       "VALUES (1, 'speech', 1)",
       kBad},
      {"text twice",
       "INSERT INTO texts (item_rid, kind, updated_at) "
       "VALUES (1, 'ocr', 1), (1, 'ocr', 2)",
       kTaken},
      {"segment modality 3",
       "INSERT INTO segments (item_rid, kind, modality, fp, created_at) "
       "VALUES (1, 'image', 3, 1, 1)",
       kBad},
      {"segment kind video",
       "INSERT INTO segments (item_rid, kind, modality, fp, created_at) "
       "VALUES (1, 'video', 0, 1, 1)",
       kBad},
      {"segment of no fingerprint",
       "INSERT INTO segments (item_rid, kind, modality, fp, "
       "created_at) VALUES (1, 'image', 0, 99, 1)",
       kBad},
      {"segment",
       "INSERT INTO segments (item_rid, kind, modality, fp, created_at) "
       "VALUES (1, 'page_image', 0, 1, 1)",
       nullptr},
      {"fingerprint in use", "DELETE FROM fingerprints WHERE id = 1", kBad},
      {"fingerprint twice",
       "INSERT INTO fingerprints (text) VALUES ('model@1')", kTaken},
      {"pair upward",
       "INSERT INTO dup_pairs (a_rid, b_rid, diff) VALUES (1, 2, 0.5)",
       nullptr},
      {"pair downward",
       "INSERT INTO dup_pairs (a_rid, b_rid, diff) VALUES (2, 1, 0.5)", kBad},
      {"pair with itself",
       "INSERT INTO dup_pairs (a_rid, b_rid, diff) VALUES (1, 1, 0)", kBad},
      {"second generation row", "INSERT INTO listing_gen (id, n) VALUES (2, 0)",
       kBad},
      {"map kind tag",
       "INSERT INTO import_map (source_id, kind, ext_id, updated_at) "
       "VALUES ('S1', 'tag', 'x', 1)",
       kBad},
      {"map of a deleted item",
       "INSERT INTO import_map (source_id, kind, ext_id, kov_id, "
       "updated_at) VALUES ('S1', 'item', 'x', 'GONE', 1)",
       nullptr},
      {"source twice",
       "INSERT INTO import_sources (id, kind, path, created_at, updated_at) "
       "VALUES ('S2', 'eagle', '/lib', 1, 1)",
       kTaken},
      {"source storage cloud",
       "INSERT INTO import_sources (id, kind, path, storage, "
       "created_at, updated_at) VALUES ('S3', 'eagle', '/b', "
       "'cloud', 1, 1)",
       kBad},
      {"node kind circle",
       "INSERT INTO board_nodes (id, board_id, kind) "
       "VALUES ('N1', 'B1', 'circle')",
       kBad},
      {"node of no item",
       "INSERT INTO board_nodes (id, board_id, kind, item_id) "
       "VALUES ('N2', 'B1', 'item', 'GONE')",
       nullptr},
      {"node of no board",
       "INSERT INTO board_nodes (id, board_id, kind) "
       "VALUES ('N3', 'NOPE', 'note')",
       kBad},
      {"version number twice",
       "INSERT INTO versions (id, item_id, n, storage, created_at) "
       "VALUES ('V1', 'I1', 1, 'managed', 1), "
       "('V2', 'I1', 1, 'managed', 1)",
       kTaken},
      {"tag vector f32",
       "INSERT INTO tag_vectors (tag_id, model_fp, gloss, vec768, vec_type, "
       "updated_at) VALUES ('T1', 'm', 'sky', x'00', 'f32', 1)",
       kBad},
      {"ai run done",
       "INSERT INTO ai_runs (item_id, task, model_fp, status, updated_at) "
       "VALUES ('I1', 'embed', 'm', 'done', 1)",
       kBad},
      {"superseded by anything",
       "INSERT INTO superseded (id, by_id, created_at) "
       "VALUES ('OLD', 'I1', 1)",
       nullptr},
  };
  auto c = Open();
  ASSERT_NE(c, nullptr);
  Run(*c, ItemSQL(1, "I1"));
  Run(*c,
      "INSERT INTO tags (id, name, created_at, updated_at) VALUES ('T1', "
      "'sky', 1, 1)");
  Run(*c,
      "INSERT INTO folders (id, name, created_at, updated_at) VALUES ('F1', "
      "'f', 1, 1)");
  Run(*c,
      "INSERT INTO boards (id, name, created_at, updated_at) VALUES ('B1', "
      "'b', 1, 1)");
  Run(*c, "INSERT INTO fingerprints (id, text) VALUES (1, 'model@1')");
  Run(*c,
      "INSERT INTO import_sources (id, kind, path, created_at, updated_at) "
      "VALUES ('S1', 'eagle', '/lib', 1, 1)");
  Run(*c, ItemSQL(2, "I-two"));
  for (const auto& k : kCases) {
    auto r = Try(*c, k.sql);
    if (k.refused == nullptr) {
      EXPECT_TRUE(r.has_value()) << k.what << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r.has_value()) << k.what;
      EXPECT_TRUE(core::Is(r.error(), *k.refused))
          << k.what << ": " << r.error().Message();
    }
  }
  EXPECT_EQ(Text(*c, "SELECT count(*) FROM pragma_foreign_key_check"), "0");
}

TEST_F(SchemaTest, ListingGenerationMovesOnlyForListings) {
  struct Case {
    const char* what;
    const char* sql;
    int64_t moves;
  };
  const std::vector<Case> kCases = {
      {"item added",
       "INSERT INTO items (rid, id, kind, name, storage, added_at, updated_at) "
       "VALUES (3, 'I3', 'video', 'v', 'managed', 1, 1)",
       1},
      {"item trashed", "UPDATE items SET deleted_at = 5 WHERE id = 'I3'", 1},
      {"item archived", "UPDATE items SET archived_at = 5 WHERE id = 'I3'", 1},
      {"thumbnail made",
       "UPDATE items SET thumb_state = 'ready', thumb_w = 10 WHERE rid = 1", 0},
      {"rating", "UPDATE items SET rating = 3, updated_at = 9 WHERE rid = 1",
       0},
      {"AI state and tags text",
       "UPDATE items SET ai_state = 'done', tags_text = 'x'", 0},
      {"tag suggested",
       "INSERT INTO item_tags (item_id, tag_id, state, created_at) "
       "VALUES ('I1', 'T1', 'suggested', 1)",
       1},
      {"tag confidence", "UPDATE item_tags SET confidence = 0.5", 0},
      {"tag accepted", "UPDATE item_tags SET state = 'accepted'", 1},
      {"tag source", "UPDATE item_tags SET source = 'ai'", 1},
      {"tag taken off", "DELETE FROM item_tags", 1},
      {"item put in folder",
       "INSERT INTO item_folders (item_id, folder_id, added_at) "
       "VALUES ('I1', 'F1', 1)",
       1},
      {"item moved within folder", "UPDATE item_folders SET position = 9", 0},
      {"item moved to folder", "UPDATE item_folders SET folder_id = 'F2'", 1},
      {"item out of folder", "DELETE FROM item_folders", 1},
      {"tag made",
       "INSERT INTO tags (id, name, created_at, updated_at) "
       "VALUES ('T2', 'sea', 1, 1)",
       1},
      {"tag coloured", "UPDATE tags SET color = 'red' WHERE id = 'T2'", 1},
      {"tag deleted", "DELETE FROM tags WHERE id = 'T2'", 1},
      {"folder made",
       "INSERT INTO folders (id, name, created_at, updated_at) "
       "VALUES ('F3', 'f3', 1, 1)",
       1},
      {"folder renamed", "UPDATE folders SET name = 'g' WHERE id = 'F3'", 1},
      {"folder deleted", "DELETE FROM folders WHERE id = 'F3'", 1},
      {"folder locked",
       "INSERT INTO folder_locks (folder_id, hash, created_at, updated_at) "
       "VALUES ('F1', 'h', 1, 1)",
       1},
      {"lock hint", "UPDATE folder_locks SET hint = 'cat'", 1},
      {"folder unlocked for good", "DELETE FROM folder_locks", 1},
      {"palette",
       "INSERT INTO palettes (item_id, rank, rgb, l, a, b, ratio) "
       "VALUES ('I1', 0, 255, 0.5, 0, 0, 1)",
       0},
      {"text",
       "INSERT INTO texts (item_rid, kind, content, updated_at) "
       "VALUES (1, 'ocr', 'words', 1)",
       0},
      {"AI run",
       "INSERT INTO ai_runs (item_id, task, model_fp, status, updated_at) "
       "VALUES ('I1', 'embed', 'm', 'ok', 1)",
       0},
      {"setup: tag and folder of I2",
       "INSERT INTO item_tags (item_id, tag_id, created_at) VALUES ('I2', "
       "'T1', 1)",
       1},
      {"setup: folder of I2",
       "INSERT INTO item_folders (item_id, folder_id, added_at) VALUES ('I2', "
       "'F1', 1)",
       1},
      // The item, and by cascade its tag and its membership.
      {"item deleted", "DELETE FROM items WHERE id = 'I2'", 3},
      {"setup: lock and member of F1",
       "INSERT INTO folder_locks (folder_id, hash, created_at, updated_at) "
       "VALUES ('F1', 'h', 1, 1)",
       1},
      {"setup: member of F1",
       "INSERT INTO item_folders (item_id, folder_id, added_at) VALUES ('I1', "
       "'F1', 1)",
       1},
      // The folder, its lock and its membership.
      {"locked folder deleted", "DELETE FROM folders WHERE id = 'F1'", 3},
  };
  auto c = Open();
  ASSERT_NE(c, nullptr);
  Run(*c, ItemSQL(1, "I1"));
  Run(*c, ItemSQL(2, "I2"));
  Run(*c,
      "INSERT INTO tags (id, name, created_at, updated_at) VALUES ('T1', "
      "'sky', 1, 1)");
  Run(*c,
      "INSERT INTO folders (id, name, created_at, updated_at) "
      "VALUES ('F1', 'f1', 1, 1), ('F2', 'f2', 1, 1)");
  for (const auto& k : kCases) {
    int64_t before = Gen(*c);
    Run(*c, k.sql);
    EXPECT_EQ(Gen(*c) - before, k.moves) << k.what;
  }
}

TEST_F(SchemaTest, KeywordRowsFollowDeletedRows) {
  auto c = Open();
  ASSERT_NE(c, nullptr);
  Run(*c, ItemSQL(1, "I1"));
  Run(*c, ItemSQL(2, "I2"));
  for (int64_t rid : {1, 2}) {
    for (int64_t slot = 0; slot < 16; ++slot) {
      Run(*c, "INSERT INTO items_fts (rowid, body) VALUES (?, ?)",
          {KeywordRowID(rid, slot), core::Sprintf("k%ds%d", rid, slot)});
    }
  }
  for (const char* kind : {"ocr", "doc", "transcript", "caption", "web"}) {
    Run(*c,
        "INSERT INTO texts (item_rid, kind, content, updated_at) VALUES (?, ?, "
        "'x', 1)",
        {1, kind});
    Run(*c,
        "INSERT INTO texts (item_rid, kind, content, updated_at) VALUES (?, ?, "
        "'x', 1)",
        {2, kind});
  }
  Run(*c,
      "INSERT INTO chapters (item_id, list, updated_at) VALUES ('I1', '[]', "
      "1), "
      "('I2', '[]', 1)");

  // The slots of item rid that the index still finds, both by row id and by
  // searching each slot's own word.
  auto slots = [&](int64_t rid) {
    std::vector<std::string> by_rowid =
        Strings(*c,
                "SELECT rowid - ?1 * 16 FROM items_fts WHERE rowid BETWEEN ?1 "
                "* 16 AND ?1 * 16 + 15",
                {rid});
    std::vector<std::string> by_word;
    for (int64_t slot = 0; slot < 16; ++slot) {
      if (Int(*c, "SELECT count(*) FROM items_fts WHERE items_fts MATCH ?",
              {core::Sprintf("k%ds%d", rid, slot)}) == 1) {
        by_word.push_back(std::to_string(slot));
      }
    }
    EXPECT_EQ(by_rowid, by_word) << "rid " << rid;
    return Join(by_word);
  };
  const std::string kAll = "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15";
  ASSERT_EQ(slots(1), kAll);

  struct Case {
    const char* sql;
    const char* left;  // the slots of item 1 left afterwards
  };
  const std::vector<Case> kCases = {
      {"DELETE FROM texts WHERE item_rid = 1 AND kind = 'ocr'",
       "0,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"DELETE FROM texts WHERE item_rid = 1 AND kind = 'doc'",
       "0,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"DELETE FROM texts WHERE item_rid = 1 AND kind = 'transcript'",
       "0,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"DELETE FROM texts WHERE item_rid = 1 AND kind = 'caption'",
       "0,5,6,7,8,9,10,11,12,13,14,15"},
      {"DELETE FROM texts WHERE item_rid = 1 AND kind = 'web'",
       "0,6,7,8,9,10,11,12,13,14,15"},
      {"DELETE FROM chapters WHERE item_id = 'I1'",
       "0,6,8,9,10,11,12,13,14,15"},
      {"DELETE FROM items WHERE rid = 1", ""},
  };
  for (const auto& k : kCases) {
    Run(*c, k.sql);
    EXPECT_EQ(slots(1), k.left) << k.sql;
    EXPECT_EQ(slots(2), kAll) << k.sql;
  }
  // Deleting the other item with its texts and chapters still in place
  // removes all of its rows too.
  Run(*c, "DELETE FROM items WHERE rid = 2");
  EXPECT_EQ(slots(2), "");
  EXPECT_EQ(Int(*c, "SELECT count(*) FROM texts"), 0);

  // The program's slot numbers agree with the trigger's.
  const std::map<std::string, int64_t> kTextSlots = {
      {"ocr", 1}, {"doc", 2}, {"transcript", 3}, {"caption", 4}, {"web", 5}};
  for (const auto& [kind, slot] : kTextSlots)
    EXPECT_EQ(TextSlot(kind), slot) << kind;
  EXPECT_EQ(KeywordRowID(3, ChapterSlot), 55);
  EXPECT_EQ(KeywordRowID(3, HighlightSlot), 56);
  EXPECT_EQ(KeywordRowID(3, AnnotationSlot), 54);
}

TEST_F(SchemaTest, ItemsPutIntoAFolderGoLast) {
  struct Case {
    const char* item;
    const char* folder;
    double given;
    double want;
  };
  const std::vector<Case> kCases = {
      {"A", "F1", 0, 1},      // the first in an empty folder
      {"B", "F1", 0, 2},      // after it
      {"C", "F1", 7.5, 7.5},  // a given place is kept
      {"D", "F1", 0, 8.5},    // after the highest
      {"A", "F2", 0, 1},      // each folder counts on its own
      {"E", "F1", -3, -3},   {"E", "F2", 0.25, 0.25}, {"B", "F2", 0, 2},
  };
  auto c = Open();
  ASSERT_NE(c, nullptr);
  int64_t rid = 0;
  for (const char* id : {"A", "B", "C", "D", "E"}) Run(*c, ItemSQL(++rid, id));
  Run(*c,
      "INSERT INTO folders (id, name, created_at, updated_at) "
      "VALUES ('F1', 'one', 1, 1), ('F2', 'two', 1, 1)");
  for (const auto& k : kCases) {
    Run(*c,
        "INSERT INTO item_folders (item_id, folder_id, added_at, position) "
        "VALUES (?, ?, 1, ?)",
        {k.item, k.folder, k.given});
    auto got = c->Query(
        ctx_,
        "SELECT position FROM item_folders WHERE item_id = ? AND folder_id = ?",
        {k.item, k.folder});
    ASSERT_TRUE(got.has_value() && got->rows.size() == 1);
    EXPECT_DOUBLE_EQ(sqlitedb::AsFloat(got->rows[0][0]), k.want)
        << k.item << " in " << k.folder;
  }
}

TEST_F(SchemaTest, SuggestionTagsLeaveWhenTakenOrEdited) {
  struct Case {
    const char* what;
    const char* sql;
    const char* left;  // the suggestion tags afterwards
  };
  const std::vector<Case> kCases = {
      {"suggested on an item",
       "INSERT INTO item_tags (item_id, tag_id, source, state, created_at) "
       "VALUES ('I1', 'TA', 'ai', 'suggested', 1), "
       "('I1', 'TB', 'ai', 'suggested', 1)",
       "TA,TB,TC,TD,TE,TF,TG,TH,TI"},
      {"rejected",
       "UPDATE item_tags SET state = 'rejected' WHERE tag_id = 'TB'",
       "TA,TB,TC,TD,TE,TF,TG,TH,TI"},
      {"confidence changed", "UPDATE item_tags SET confidence = 0.2",
       "TA,TB,TC,TD,TE,TF,TG,TH,TI"},
      {"accepted later",
       "UPDATE item_tags SET state = 'accepted' WHERE tag_id = 'TA'",
       "TB,TC,TD,TE,TF,TG,TH,TI"},
      {"accepted at once",
       "INSERT INTO item_tags (item_id, tag_id, state, created_at) "
       "VALUES ('I2', 'TC', 'accepted', 1)",
       "TB,TD,TE,TF,TG,TH,TI"},
      {"renamed", "UPDATE tags SET name = 'dee' WHERE id = 'TD'",
       "TB,TE,TF,TG,TH,TI"},
      {"coloured", "UPDATE tags SET color = 'red' WHERE id = 'TE'",
       "TB,TF,TG,TH,TI"},
      {"starred", "UPDATE tags SET starred = 1 WHERE id = 'TF'", "TB,TG,TH,TI"},
      {"grouped", "UPDATE tags SET group_id = 'G1' WHERE id = 'TG'",
       "TB,TH,TI"},
      {"gloss and pinyin only",
       "UPDATE tags SET gloss_en = 'h', pinyin = 'h' WHERE id = 'TH'",
       "TB,TH,TI"},
      {"touched", "UPDATE tags SET updated_at = 2 WHERE id = 'TH'", "TB,TI"},
      {"tag deleted", "DELETE FROM tags WHERE id = 'TI'", "TB"},
  };
  auto c = Open();
  ASSERT_NE(c, nullptr);
  Run(*c, ItemSQL(1, "I1"));
  Run(*c, ItemSQL(2, "I2"));
  Run(*c,
      "INSERT INTO tag_groups (id, name, created_at) VALUES ('G1', 'group', "
      "1)");
  for (const char* id :
       {"TA", "TB", "TC", "TD", "TE", "TF", "TG", "TH", "TI"}) {
    Run(*c,
        "INSERT INTO tags (id, name, created_at, updated_at) VALUES (?, "
        "lower(?), 1, 1)",
        {id, id});
    Run(*c, "INSERT INTO suggestion_tags (tag_id) VALUES (?)", {id});
  }
  for (const auto& k : kCases) {
    Run(*c, k.sql);
    EXPECT_EQ(Text(*c, "SELECT tag_id FROM suggestion_tags ORDER BY tag_id"),
              k.left)
        << k.what;
  }
}

// Rows of every table that hangs on an item, for the items I1 (rid 1) and I2
// (rid 2), and I3 (rid 3) beside them.
constexpr const char* kItemFamily = R"(
INSERT INTO items (rid, id, kind, name, storage, added_at, updated_at)
  VALUES (1, 'I1', 'video', 'a', 'managed', 1, 1), (2, 'I2', 'video', 'b', 'managed', 1, 1),
         (3, 'I3', 'image', 'c', 'managed', 1, 1);
INSERT INTO folders (id, name, cover_item_id, created_at, updated_at)
  VALUES ('F1', 'one', 'I1', 1, 1), ('F2', 'two', 'I2', 1, 1);
INSERT INTO tags (id, name, created_at, updated_at) VALUES ('T1', 'sky', 1, 1);
INSERT INTO fingerprints (id, text) VALUES (1, 'model');
INSERT INTO boards (id, name, created_at, updated_at) VALUES ('B1', 'board', 1, 1);
INSERT INTO import_sources (id, kind, path, created_at, updated_at) VALUES ('S1', 'eagle', '/l', 1, 1);
)";

TEST_F(SchemaTest, DeletingAnItemRemovesWhatHangsOnIt) {
  struct Dependent {
    const char* table;
    const char* column;
    bool by_rid;
  };
  const std::vector<Dependent> kDependents = {
      {"texts", "item_rid", true},
      {"versions", "item_id", false},
      {"chapters", "item_id", false},
      {"highlights", "item_id", false},
      {"annotations", "item_id", false},
      {"item_tags", "item_id", false},
      {"item_folders", "item_id", false},
      {"palettes", "item_id", false},
      {"segments", "item_rid", true},
      {"vision", "item_rid", true},
      {"ai_runs", "item_id", false},
      {"folder_suggestions", "item_id", false},
      {"field_suggestions", "item_id", false},
      {"speech", "item_id", false},
      {"look_prints", "item_rid", true},
  };
  auto c = Open();
  ASSERT_NE(c, nullptr);
  Run(*c, kItemFamily);
  for (int64_t rid : {1, 2}) {
    std::string id = core::Sprintf("I%d", rid);
    const std::vector<std::pair<std::string, Args>> kRows = {
        {"INSERT INTO texts (item_rid, kind, updated_at) VALUES (?, 'caption', "
         "1)",
         {rid}},
        {"INSERT INTO versions (id, item_id, n, storage, created_at) VALUES "
         "(?, ?, 1, 'managed', 1)",
         {"V" + id, id}},
        {"INSERT INTO chapters (item_id, updated_at) VALUES (?, 1)", {id}},
        {"INSERT INTO highlights (id, item_id, quote, created_at, updated_at) "
         "VALUES (?, ?, 'q', 1, 1)",
         {"H" + id, id}},
        {"INSERT INTO annotations (id, item_id, kind, created_at, updated_at) "
         "VALUES (?, ?, 'rect', 1, 1)",
         {"A" + id, id}},
        {"INSERT INTO item_tags (item_id, tag_id, created_at) VALUES (?, 'T1', "
         "1)",
         {id}},
        {"INSERT INTO item_folders (item_id, folder_id, added_at) VALUES (?, "
         "'F1', 1)",
         {id}},
        {"INSERT INTO palettes (item_id, rank, rgb, l, a, b, ratio) VALUES (?, "
         "0, 1, 0, 0, 0, 1)",
         {id}},
        {"INSERT INTO segments (id, item_rid, kind, modality, fp, created_at) "
         "VALUES (?1, ?1, 'frame', 0, 1, 1)",
         {rid}},
        {"INSERT INTO segment_vec768 (seg_id, vec) VALUES (?, x'0000')", {rid}},
        {"INSERT INTO vision (item_rid, updated_at) VALUES (?, 1)", {rid}},
        {"INSERT INTO ai_runs (item_id, task, model_fp, status, updated_at) "
         "VALUES (?, 'embed', 'm', 'ok', 1)",
         {id}},
        {"INSERT INTO folder_suggestions (item_id, folder_id, created_at) "
         "VALUES (?, 'F2', 1)",
         {id}},
        {"INSERT INTO field_suggestions (item_id, field, value, created_at) "
         "VALUES (?, 'title', 't', 1)",
         {id}},
        {"INSERT INTO speech (item_id, state, updated_at) VALUES (?, 'speech', "
         "1)",
         {id}},
        {"INSERT INTO look_prints (item_rid, updated_at) VALUES (?, 1)", {rid}},
        {"INSERT INTO board_nodes (id, board_id, kind, item_id) VALUES (?, "
         "'B1', 'item', ?)",
         {"N" + id, id}},
        {"INSERT INTO import_map (source_id, kind, ext_id, kov_id, updated_at) "
         "VALUES ('S1', 'item', ?, ?, 1)",
         {"E" + id, id}},
        {"INSERT INTO superseded (id, by_id, created_at) VALUES (?, ?, 1)",
         {"OLD" + id, id}},
    };
    for (const auto& [sql, args] : kRows) Run(*c, sql, args);
  }
  Run(*c,
      "INSERT INTO dup_pairs (a_rid, b_rid, diff) VALUES (1, 2, 0.1), (2, 3, "
      "0.1), "
      "(1, 3, 0.2)");
  int64_t gen = Gen(*c);

  Run(*c, "DELETE FROM items WHERE id = 'I2'");

  for (const auto& d : kDependents) {
    std::string sql = core::Sprintf("SELECT count(*) FROM %s WHERE %s = ?",
                                    d.table, d.column);
    EXPECT_EQ(
        Int(*c, sql, {d.by_rid ? sqlitedb::Value(2) : sqlitedb::Value("I2")}),
        0)
        << d.table;
    EXPECT_EQ(
        Int(*c, sql, {d.by_rid ? sqlitedb::Value(1) : sqlitedb::Value("I1")}),
        1)
        << d.table;
  }
  EXPECT_EQ(Text(*c, "SELECT seg_id FROM segment_vec768"), "1");
  EXPECT_EQ(Text(*c, "SELECT a_rid || '-' || b_rid FROM dup_pairs"), "1-3");
  // A folder's cover is cleared, the other kept.
  EXPECT_EQ(Text(*c,
                 "SELECT id || '=' || COALESCE(cover_item_id, 'NULL') FROM "
                 "folders ORDER BY id"),
            "F1=I1,F2=NULL");
  // Board nodes, import mappings and superseded rows keep the id.
  EXPECT_EQ(Text(*c, "SELECT item_id FROM board_nodes ORDER BY item_id"),
            "I1,I2");
  EXPECT_EQ(Text(*c, "SELECT kov_id FROM import_map ORDER BY kov_id"), "I1,I2");
  EXPECT_EQ(Text(*c, "SELECT by_id FROM superseded ORDER BY by_id"), "I1,I2");
  EXPECT_GT(Gen(*c), gen);
  EXPECT_EQ(Text(*c, "SELECT count(*) FROM pragma_foreign_key_check"), "0");
}

TEST_F(SchemaTest, DeletingOrganisationFollowsItsRules) {
  struct Check {
    const char* sql;
    const char* want;
  };
  struct Case {
    const char* what;
    const char* setup;
    const char* action;
    std::vector<Check> checks;
  };
  const std::vector<Case> kCases = {
      {"a folder takes its subfolders, memberships, locks and suggestions",
       R"(INSERT INTO folders (id, parent_id, name, created_at, updated_at)
            VALUES ('FA', NULL, 'a', 1, 1), ('FB', 'FA', 'b', 1, 1), ('FC', 'FB', 'c', 1, 1),
                   ('FD', 'FA', 'd', 1, 1);
          INSERT INTO item_folders (item_id, folder_id, added_at)
            VALUES ('I1', 'FB', 1), ('I1', 'FC', 1), ('I1', 'FD', 1);
          INSERT INTO folder_locks (folder_id, hash, created_at, updated_at)
            VALUES ('FB', 'h', 1, 1), ('FC', 'h', 1, 1), ('FD', 'h', 1, 1);
          INSERT INTO folder_suggestions (item_id, folder_id, created_at)
            VALUES ('I2', 'FC', 1), ('I2', 'FD', 1);)",
       "DELETE FROM folders WHERE id = 'FB'",
       {{"SELECT id FROM folders WHERE id LIKE 'F_' ORDER BY id",
         "F1,F2,FA,FD"},
        {"SELECT folder_id FROM item_folders ORDER BY folder_id", "FD"},
        {"SELECT folder_id FROM folder_locks", "FD"},
        {"SELECT folder_id FROM folder_suggestions", "FD"}}},
      {"a tag group leaves its tags without a group",
       R"(INSERT INTO tag_groups (id, name, created_at) VALUES ('G1', 'g', 1), ('G2', 'h', 1);
          INSERT INTO tags (id, name, group_id, created_at, updated_at)
            VALUES ('TA', 'a', 'G1', 1, 1), ('TB', 'b', 'G1', 1, 1), ('TC', 'c', 'G2', 1, 1);)",
       "DELETE FROM tag_groups WHERE id = 'G1'",
       {{"SELECT id || '=' || COALESCE(group_id, 'NULL') FROM tags ORDER BY id",
         "T1=NULL,TA=NULL,TB=NULL,TC=G2"}}},
      {"a tag takes its item tags, vectors and suggestion row",
       R"(INSERT INTO tags (id, name, created_at, updated_at) VALUES ('TA', 'a', 1, 1);
          INSERT INTO item_tags (item_id, tag_id, state, created_at)
            VALUES ('I1', 'TA', 'suggested', 1), ('I2', 'TA', 'suggested', 1),
                   ('I1', 'T1', 'suggested', 1);
          INSERT INTO tag_vectors (tag_id, model_fp, gloss, vec768, updated_at)
            VALUES ('TA', 'm', 'a', x'00', 1), ('T1', 'm', 's', x'00', 1);
          INSERT INTO suggestion_tags (tag_id) VALUES ('TA'), ('T1');)",
       "DELETE FROM tags WHERE id = 'TA'",
       {{"SELECT tag_id FROM item_tags", "T1"},
        {"SELECT tag_id FROM tag_vectors", "T1"},
        {"SELECT tag_id FROM suggestion_tags", "T1"}}},
      {"a board takes its nodes",
       R"(INSERT INTO boards (id, name, created_at, updated_at) VALUES ('B2', 'b', 1, 1);
          INSERT INTO board_nodes (id, board_id, kind) VALUES ('N1', 'B1', 'note'),
            ('N2', 'B1', 'frame'), ('N3', 'B2', 'note');)",
       "DELETE FROM boards WHERE id = 'B1'",
       {{"SELECT id FROM board_nodes", "N3"}}},
      {"a smart folder takes its children",
       R"(INSERT INTO smart_folders (id, parent_id, name, created_at, updated_at)
            VALUES ('S1', NULL, 'a', 1, 1), ('S2', 'S1', 'b', 1, 1), ('S3', NULL, 'c', 1, 1);)",
       "DELETE FROM smart_folders WHERE id = 'S1'",
       {{"SELECT id FROM smart_folders", "S3"}}},
      {"an import source takes its mappings",
       R"(INSERT INTO import_sources (id, kind, path, created_at, updated_at)
            VALUES ('S2', 'eagle', '/other', 1, 1);
          INSERT INTO import_map (source_id, kind, ext_id, updated_at)
            VALUES ('S1', 'item', 'x', 1), ('S1', 'folder', 'y', 1), ('S2', 'item', 'x', 1);)",
       "DELETE FROM import_sources WHERE id = 'S1'",
       {{"SELECT source_id || ':' || ext_id FROM import_map", "S2:x"}}},
      {"a segment takes its full vector",
       R"(INSERT INTO segments (id, item_rid, kind, modality, fp, created_at)
            VALUES (10, 1, 'chunk', 1, 1, 1), (11, 1, 'chunk', 1, 1, 1);
          INSERT INTO segment_vec768 (seg_id, vec) VALUES (10, x'00'), (11, x'00');)",
       "DELETE FROM segments WHERE id = 10",
       {{"SELECT seg_id FROM segment_vec768", "11"}}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    std::filesystem::remove(path_ + "-wal", ec);
    std::filesystem::remove(path_ + "-shm", ec);
    auto c = Open();
    ASSERT_NE(c, nullptr);
    Run(*c, kItemFamily);
    Run(*c, k.setup);
    Run(*c, k.action);
    for (const auto& check : k.checks)
      EXPECT_EQ(Text(*c, check.sql), check.want) << check.sql;
    EXPECT_EQ(Text(*c, "SELECT count(*) FROM pragma_foreign_key_check"), "0");
  }
}

// The user's rows that every version of the schema can hold, written at
// version 1 and checked at the last.
constexpr const char* kFirstVersionRows = R"(
INSERT INTO items (rid, id, kind, name, storage, rating, note, added_at, updated_at, file_mtime)
  VALUES (7, 'IA', 'image', 'alpha', 'managed', 4, 'note a', 100, 100, 90),
         (8, 'IB', 'pdf', 'beta', 'linked', 0, '', 200, 200, NULL),
         (9, 'IC', 'audio', 'gamma', 'managed', 0, '', 300, 300, NULL);
INSERT INTO folders (id, name, created_at, updated_at) VALUES ('F1', 'one', 1, 1), ('F2', 'two', 1, 1);
INSERT INTO item_folders (item_id, folder_id, added_at)
  VALUES ('IC', 'F1', 50), ('IA', 'F1', 70), ('IB', 'F1', 50), ('IA', 'F2', 10);
INSERT INTO tags (id, name, created_at, updated_at) VALUES ('T1', 'sky', 1, 1);
INSERT INTO item_tags (item_id, tag_id, source, state, confidence, created_at)
  VALUES ('IA', 'T1', 'import', 'suggested', 0.5, 5);
INSERT INTO annotations (id, item_id, kind, x, y, w, h, text, created_at, updated_at)
  VALUES ('A1', 'IA', 'rect', 1, 2, 3, 4, 'look', 6, 7);
INSERT INTO palettes (item_id, rank, rgb, l, a, b, ratio) VALUES ('IA', 0, 16711680, 0.6, 0.2, 0.1, 0.9);
INSERT INTO texts (item_rid, kind, content, updated_at) VALUES (7, 'ocr', 'words', 8);
INSERT INTO items_fts (rowid, body) VALUES (113, 'words');
)";

TEST_F(SchemaTest, MigratingFromEachVersionKeepsTheRows) {
  std::string fresh;
  {
    auto c = Open();
    ASSERT_NE(c, nullptr);
    fresh = SchemaText(*c);
  }
  for (size_t k = 1; k < static_cast<size_t>(kSchemaVersion); ++k) {
    SCOPED_TRACE(core::Sprintf("from version %d", k));
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    std::filesystem::remove(path_ + "-wal", ec);
    std::filesystem::remove(path_ + "-shm", ec);
    {
      auto c = Open(k);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(sqlitedb::UserVersion(ctx_, *c).value_or(-1),
                static_cast<int64_t>(k));
      Run(*c, kFirstVersionRows);
    }
    auto c = Open();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(sqlitedb::UserVersion(ctx_, *c).value_or(-1), kSchemaVersion);
    auto check = sqlitedb::IntegrityCheck(ctx_, *c);
    EXPECT_TRUE(check.has_value()) << check.error().Message();
    EXPECT_EQ(Text(*c, "SELECT count(*) FROM pragma_foreign_key_check"), "0");
    EXPECT_EQ(SchemaText(*c), fresh);

    EXPECT_EQ(
        Text(*c,
             "SELECT id || ':' || kind || ':' || name || ':' || rating || ':' "
             "|| note "
             "|| ':' || COALESCE(file_mtime, 'NULL') FROM items ORDER BY rid"),
        "IA:image:alpha:4:note "
        "a:90,IB:pdf:beta:0::NULL,IC:audio:gamma:0::NULL");
    // Columns added later take their defaults.
    EXPECT_EQ(
        Text(
            *c,
            "SELECT pinned_at || cover || live || live_id || live_duration || "
            "COALESCE(original_added_at, 'NULL') || archived_at || stack_id || "
            "stack_pos FROM items WHERE id = 'IA'"),
        "00.0NULL00");
    EXPECT_EQ(Text(*c, "SELECT accent FROM palettes"), "0");
    EXPECT_EQ(Text(*c,
                   "SELECT item_id || ':' || source || ':' || state || ':' || "
                   "confidence "
                   "FROM item_tags"),
              "IA:import:suggested:0.5");
    EXPECT_EQ(Text(*c,
                   "SELECT kind || ':' || x || ':' || h || ':' || page || ':' "
                   "|| text || ':' "
                   "|| updated_at FROM annotations"),
              "rect:1.0:4.0:0:look:7");
    // Memberships made before version 4 are numbered by the time they were
    // added (ties by item id); later ones by the order they came in.
    std::string want_positions =
        k < 4 ? "F1:IB:1.0,F1:IC:2.0,F1:IA:3.0,F2:IA:1.0"
              : "F1:IC:1.0,F1:IA:2.0,F1:IB:3.0,F2:IA:1.0";
    EXPECT_EQ(Text(*c,
                   "SELECT folder_id || ':' || item_id || ':' || position FROM "
                   "item_folders "
                   "ORDER BY folder_id, position"),
              want_positions);
    // The keyword row is still found and still follows its text.
    EXPECT_EQ(
        Int(*c, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'words'"),
        1);
    Run(*c, "DELETE FROM texts WHERE item_rid = 7");
    EXPECT_EQ(
        Int(*c, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'words'"),
        0);
    // The listing generation counts from 0 whatever happened before.
    int64_t gen = Gen(*c);
    Run(*c, "DELETE FROM items WHERE id = 'IB'");
    EXPECT_EQ(Gen(*c) - gen, 2);  // the item and its membership
  }
}

TEST_F(SchemaTest, OlderRowsOfLaterTablesAreKept) {
  struct Case {
    size_t from;
    const char* rows;
    const char* query;
    const char* want;
  };
  const std::vector<Case> kCases = {
      {3,
       "INSERT INTO versions (id, item_id, n, label, storage, rel_path, "
       "created_at) "
       "VALUES ('V1', 'I1', 1, 'original', 'managed', 'photo.jpg', 5)",
       "SELECT id || ':' || n || ':' || label || ':' || rel_path || ':' || "
       "kept FROM versions",
       "V1:1:original:photo.jpg:0"},
      {5,
       "INSERT INTO field_suggestions (item_id, field, value, model_fp, state, "
       "created_at) "
       "VALUES ('I1', 'title', 'Sunset', 'vlm', 'rejected', 5), "
       "('I1', 'new_tag', 'dusk', 'vlm', 'suggested', 6)",
       "SELECT field || ':' || value || ':' || model_fp || ':' || state || ':' "
       "|| created_at "
       "FROM field_suggestions ORDER BY field",
       "new_tag:dusk:vlm:suggested:6,title:Sunset:vlm:rejected:5"},
      {5,
       "INSERT INTO chapters (item_id, list, model_fp, updated_at) "
       "VALUES ('I1', '[{\"start\":0,\"title\":\"Intro\"}]', 'rough', 5)",
       "SELECT list || ':' || model_fp FROM chapters",
       "[{\"start\":0,\"title\":\"Intro\"}]:rough"},
      {8,
       "INSERT INTO dup_prints (item_rid, hash, updated_at) VALUES (1, 'h', 5)",
       "SELECT count(*) FROM sqlite_master WHERE name = 'dup_prints'", "0"},
      {11,
       "INSERT INTO annotations (id, item_id, kind, t0, t1, text, created_at, "
       "updated_at) "
       "VALUES ('A1', 'I1', 'time', 1.5, 3, 'here', 5, 6)",
       "SELECT kind || ':' || t0 || ':' || t1 || ':' || page || ':' || text "
       "FROM annotations",
       "time:1.5:3.0:0:here"},
      {16,
       "INSERT INTO items (id, kind, name, storage, added_at, updated_at) "
       "VALUES ('I2', 'text', 'n', 'managed', 1, 1)",
       "SELECT n FROM listing_gen", "2"},
      {19,
       "INSERT INTO highlights (id, item_id, quote, note, start, stop, "
       "created_at, updated_at) "
       "VALUES ('H1', 'I1', 'quoted', 'mine', 3, 9, 5, 5)",
       "SELECT quote || ':' || note || ':' || color || ':' || start || '-' || "
       "stop FROM highlights",
       "quoted:mine:yellow:3-9"},
      {22,
       "INSERT INTO versions (id, item_id, n, storage, created_at, kept) "
       "VALUES ('V2', 'I1', 1, 'managed', 5, 1)",
       "SELECT id || ':' || kept FROM versions", "V2:1"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(core::Sprintf("from version %d: %s", k.from, k.rows));
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    std::filesystem::remove(path_ + "-wal", ec);
    std::filesystem::remove(path_ + "-shm", ec);
    {
      auto c = Open(k.from);
      ASSERT_NE(c, nullptr);
      Run(*c, ItemSQL(1, "I1"));
      Run(*c, k.rows);
    }
    auto c = Open();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Text(*c, k.query), k.want);
  }
}

TEST_F(SchemaTest, SuggestionTagsAreFoundInExistingTags) {
  struct Case {
    const char* id;
    const char* color;
    int starred;
    const char* group;  // "" none
    int64_t created, updated;
    // Its item tags as "state/source/created" separated by spaces.
    const char* uses;
    bool suggestion;
  };
  const std::vector<Case> kCases = {
      {"TA", "", 0, "", 100, 100, "suggested/ai/100", true},
      {"TB", "", 0, "", 100, 100, "suggested/ai/100 rejected/vision/150", true},
      {"TC", "", 0, "", 100, 100, "suggested/meta/90", true},
      {"TD", "red", 0, "", 100, 100, "suggested/ai/100", false},
      {"TE", "", 1, "", 100, 100, "suggested/ai/100", false},
      {"TF", "", 0, "G1", 100, 100, "suggested/ai/100", false},
      {"TG", "", 0, "", 100, 120, "suggested/ai/100", false},
      {"TH", "", 0, "", 100, 100, "suggested/ai/100 accepted/ai/110", false},
      {"TI", "", 0, "", 100, 100, "suggested/user/100", false},
      {"TJ", "", 0, "", 50, 50, "suggested/ai/100",
       false},                                 // made before its first use
      {"TK", "", 0, "", 100, 100, "", false},  // used by nothing
  };
  {
    auto c = Open(23);  // before the suggestion_tags backfill
    ASSERT_NE(c, nullptr);
    Run(*c, ItemSQL(1, "I1"));
    Run(*c, ItemSQL(2, "I2"));
    Run(*c,
        "INSERT INTO tag_groups (id, name, created_at) VALUES ('G1', 'g', 1)");
    for (const auto& k : kCases) {
      Run(*c,
          "INSERT INTO tags (id, name, color, starred, group_id, created_at, "
          "updated_at) "
          "VALUES (?, lower(?), ?, ?, ?, ?, ?)",
          {k.id, k.id, k.color, k.starred, sqlitedb::Nullable(k.group),
           k.created, k.updated});
      std::string uses = k.uses;
      int n = 0;
      for (size_t pos = 0; pos < uses.size();) {
        size_t end = uses.find(' ', pos);
        if (end == std::string::npos) end = uses.size();
        std::string use = uses.substr(pos, end - pos);
        pos = end + 1;
        size_t a = use.find('/'), b = use.rfind('/');
        Run(*c,
            "INSERT INTO item_tags (item_id, tag_id, state, source, "
            "created_at) "
            "VALUES (?, ?, ?, ?, ?)",
            {++n == 1 ? "I1" : "I2", k.id, use.substr(0, a),
             use.substr(a + 1, b - a - 1), std::stoll(use.substr(b + 1))});
      }
    }
  }
  auto c = Open();
  ASSERT_NE(c, nullptr);
  std::vector<std::string> want;
  for (const auto& k : kCases) {
    if (k.suggestion) want.push_back(k.id);
  }
  EXPECT_EQ(Strings(*c, "SELECT tag_id FROM suggestion_tags ORDER BY tag_id"),
            want);
}

TEST_F(SchemaTest, AFailedMigrationLeavesTheVersionBefore) {
  {
    auto c = Open(3);
    ASSERT_NE(c, nullptr);
    Run(*c, ItemSQL(1, "I1"));
  }
  // Migration 10 breaks after its first statement.
  std::vector<Migration> broken = all_;
  broken[9].Statements.push_back("INSERT INTO no_such_table VALUES (1);");
  auto opened = sqlitedb::OpenWith(ctx_, path_, broken);
  ASSERT_FALSE(opened.has_value());
  EXPECT_NE(opened.error().Message().find("migration 10"), std::string::npos)
      << opened.error().Message();

  auto c = Open(9);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(sqlitedb::UserVersion(ctx_, *c).value_or(-1), 9);
  EXPECT_EQ(Int(*c,
                "SELECT count(*) FROM pragma_table_info('items') WHERE name = "
                "'pinned_at'"),
            0);
  EXPECT_EQ(Int(*c,
                "SELECT count(*) FROM pragma_table_info('palettes') WHERE name "
                "= 'accent'"),
            1);
  EXPECT_EQ(Text(*c, "SELECT id FROM items"), "I1");
  c.reset();

  // The whole list then finishes the work, and a newer database is refused
  // untouched.
  c = Open();
  ASSERT_NE(c, nullptr);
  Run(*c, core::Sprintf("PRAGMA user_version = %d", kSchemaVersion + 1));
  c.reset();
  auto newer = sqlitedb::OpenWith(ctx_, path_, all_);
  ASSERT_FALSE(newer.has_value());
  EXPECT_TRUE(core::Is(newer.error(), core::ErrNewerVersion))
      << newer.error().Message();
}

}  // namespace
}  // namespace lumbra::library
