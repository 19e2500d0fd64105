#include "library/fts_rows.h"
#include "library/fts_rows_internal.h"

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/strings.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/model/schema.h"
#include "library/model/sidecar_keys_internal.h"
#include "search/text.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// Runs a query whose rows are (key, text) and collects them.
core::Result<RowTexts> textsOf(sqlitedb::Tx& tx, std::string_view label,
                               std::string_view sql,
                               const std::vector<std::string>& ids) {
  RowTexts out;
  if (ids.empty()) return out;
  auto rows = tx.Query(sql, {sqlitedb::Value(jsonList(ids))});
  if (!rows) return core::Fail(sqlitedb::Wrap(label, rows.error()));
  for (const auto& row : rows->rows) {
    out[sqlitedb::AsString(row[0])] = sqlitedb::AsString(row[1]);
  }
  return out;
}

// The inserts of a rebuild for rows of (rid, text), in their order.
std::vector<sqlitedb::Statement> insertsOf(int64_t slot,
                                           const sqlitedb::Rows& rows) {
  std::vector<sqlitedb::Statement> out;
  for (const auto& row : rows.rows) {
    std::string text = sqlitedb::AsString(row[1]);
    if (core::TrimSpace(text).empty()) continue;
    out.push_back(bodyRow(sqlitedb::AsInt(row[0]), slot, text));
  }
  return out;
}

// Runs the statements in the transaction; a failure is labelled.
core::Result<void> runAll(sqlitedb::Tx& tx, std::string_view label,
                          const std::vector<sqlitedb::Statement>& statements) {
  for (const auto& st : statements) {
    auto r = tx.Exec(st.sql, st.args);
    if (!r) return core::Fail(sqlitedb::Wrap(label, r.error()));
  }
  return {};
}

}  // namespace

sqlitedb::Statement bodyRow(int64_t rid, int64_t slot, std::string_view text) {
  return {"INSERT INTO items_fts (rowid, body) VALUES (?, ?)",
          {sqlitedb::Value(KeywordRowID(rid, slot)),
           sqlitedb::Value(search::SegmentBigrams(text))}};
}

core::Result<RowTexts> annotationTexts(sqlitedb::Tx& tx,
                                       const std::vector<std::string>& ids) {
  return textsOf(tx, "fts: annotations",
                 "SELECT item_id, group_concat(text, ' ') FROM annotations "
                 "WHERE text != '' AND item_id IN (SELECT value FROM "
                 "json_each(?)) GROUP BY item_id",
                 ids);
}

core::Result<RowTexts> highlightTexts(sqlitedb::Tx& tx,
                                      const std::vector<std::string>& ids) {
  return textsOf(tx, "fts: highlights",
                 "SELECT item_id, group_concat(quote || ' ' || note, ' ') FROM "
                 "highlights WHERE item_id IN (SELECT value FROM json_each(?)) "
                 "GROUP BY item_id",
                 ids);
}

std::vector<sqlitedb::Statement> slotRows(int64_t slot,
                                          const std::vector<std::string>& ids,
                                          const RowTexts& texts) {
  std::vector<sqlitedb::Statement> out;
  for (const std::string& id : ids) {
    out.push_back(
        {"DELETE FROM items_fts WHERE rowid = (SELECT (rid << 4) | ? "
         "FROM items WHERE id = ?)",
         {sqlitedb::Value(slot), sqlitedb::Value(id)}});
    auto text = texts.find(id);
    if (text == texts.end() || core::TrimSpace(text->second).empty()) continue;
    out.push_back(
        {"INSERT INTO items_fts (rowid, body) SELECT (rid << 4) | ?, "
         "? FROM items WHERE id = ?",
         {sqlitedb::Value(slot),
          sqlitedb::Value(search::SegmentBigrams(text->second)),
          sqlitedb::Value(id)}});
  }
  return out;
}

std::vector<sqlitedb::Statement> annotationRows(
    const std::vector<std::string>& ids, const RowTexts& texts) {
  return slotRows(AnnotationSlot, ids, texts);
}

std::vector<sqlitedb::Statement> highlightRows(
    const std::vector<std::string>& ids, const RowTexts& texts) {
  return slotRows(HighlightSlot, ids, texts);
}

std::vector<sqlitedb::Statement> chapterRow(std::string_view id,
                                            std::string_view titles) {
  std::string key(id);
  return slotRows(ChapterSlot, {key}, {{key, std::string(titles)}});
}

core::Result<void> rewriteAnnotationRows(sqlitedb::Tx& tx,
                                         const std::vector<std::string>& ids) {
  auto texts = annotationTexts(tx, ids);
  if (!texts) return core::Fail(texts.error());
  return runAll(tx, "fts: annotations", annotationRows(ids, *texts));
}

core::Result<void> rewriteHighlightRows(sqlitedb::Tx& tx,
                                        const std::vector<std::string>& ids) {
  auto texts = highlightTexts(tx, ids);
  if (!texts) return core::Fail(texts.error());
  return runAll(tx, "fts: highlights", highlightRows(ids, *texts));
}

core::Result<std::vector<sqlitedb::Statement>> highlightFTSRows(
    sqlitedb::Tx& tx, const std::vector<int64_t>& rids) {
  if (rids.empty()) return std::vector<sqlitedb::Statement>{};
  auto rows = tx.Query(
      "SELECT i.rid, group_concat(h.quote || ' ' || h.note, ' ') FROM "
      "highlights h JOIN items i ON i.id = h.item_id WHERE i.rid IN (SELECT "
      "value FROM json_each(?)) GROUP BY i.rid",
      {sqlitedb::Value(jsonList(rids))});
  if (!rows) return core::Fail(sqlitedb::Wrap("fts: highlights", rows.error()));
  return insertsOf(HighlightSlot, *rows);
}

std::optional<std::string> chapterTitles(std::string_view list) {
  auto parsed = core::ParseJSON(list);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::string out;
  // Read the way the item's sidecar reads the list: keys in any letter case,
  // and a chapter that is no object or has a member of the wrong type spoils
  // the whole list.
  for (const core::Json& chapter : *parsed) {
    if (!chapter.is_object()) return std::nullopt;
    jsonReader r(chapter, "chapter");
    double start = 0;
    std::string title;
    r.real("start", start);
    r.text("title", title);
    if (!r.err()) return std::nullopt;
    if (!out.empty()) out.push_back('\n');
    out += title;
  }
  return out;
}

core::Result<std::vector<sqlitedb::Statement>> chapterFTSRows(
    sqlitedb::Tx& tx, const std::vector<int64_t>& rids) {
  if (rids.empty()) return std::vector<sqlitedb::Statement>{};
  auto rows = tx.Query(
      "SELECT i.rid, c.list FROM chapters c JOIN items i ON i.id = c.item_id "
      "WHERE i.rid IN (SELECT value FROM json_each(?))",
      {sqlitedb::Value(jsonList(rids))});
  if (!rows) return core::Fail(sqlitedb::Wrap("fts: chapters", rows.error()));
  sqlitedb::Rows titles;
  for (const auto& row : rows->rows) {
    auto text = chapterTitles(sqlitedb::AsString(row[1]));
    if (!text) continue;  // a list that does not decode gives no row
    titles.rows.push_back({row[0], sqlitedb::Value(*text)});
  }
  return insertsOf(ChapterSlot, titles);
}

}  // namespace lumbra::library
