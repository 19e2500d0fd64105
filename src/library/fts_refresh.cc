// Keeping the keyword index in step with the database: the refresh of some
// items' own rows after a change, and the rebuild of the whole index.
#include <algorithm>
#include <functional>
#include <optional>

#include "core/format.h"
#include "library/fts.h"
#include "library/fts_internal.h"
#include "library/fts_rows.h"
#include "library/fts_rows_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/model/schema.h"
#include "search/text.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The items' own data with their accepted tags in name order; the caller
// appends the FROM clause. Columns: id, name, note, source_url, source_app,
// tags text, rid.
constexpr std::string_view kMetaSelect =
    "SELECT i.id, i.name, i.note, i.source_url, i.source_app,\n"
    "  coalesce((SELECT group_concat(t.name, ' ' ORDER BY t.name COLLATE "
    "NOCASE) FROM item_tags x JOIN tags t ON t.id = x.tag_id\n"
    "    WHERE x.item_id = i.id AND x.state = 'accepted'), ''), i.rid\n";

struct MetaData {
  std::string id, name, note, source, tags;
  int64_t rid = 0;
};

MetaData metaOf(const std::vector<sqlitedb::Value>& row) {
  return {sqlitedb::AsString(row[0]),
          sqlitedb::AsString(row[1]),
          sqlitedb::AsString(row[2]),
          sourceText(sqlitedb::AsString(row[3]), sqlitedb::AsString(row[4])),
          sqlitedb::AsString(row[5]),
          sqlitedb::AsInt(row[6])};
}

core::Result<void> run(sqlitedb::Tx& tx,
                       const std::vector<sqlitedb::Statement>& statements) {
  for (const auto& st : statements) {
    if (auto r = tx.Exec(st.sql, st.args); !r) return core::Fail(r.error());
  }
  return {};
}

// The metadata statements of the items read by rows.
void metaRows(const sqlitedb::Rows& rows,
              std::vector<sqlitedb::Statement>& out) {
  for (const auto& row : rows.rows) {
    MetaData m = metaOf(row);
    for (auto& st : metaRow(m.id, m.name, m.note, m.source, m.tags)) {
      out.push_back(std::move(st));
    }
  }
}

// The reads of one batch: the statements to run, or a failure returned as
// it is.
using BatchReads = std::function<core::Result<std::vector<sqlitedb::Statement>>(
    sqlitedb::Tx&)>;

// Runs a batch in one transaction of the writer connection: its reads, then
// its statements. A failure of the statements or of the transaction itself
// goes through wrap.
core::Result<void> inBatch(
    Library& lib, const core::Context& ctx, const BatchReads& reads,
    const std::function<core::Error(core::Error)>& wrap) {
  std::optional<core::Error> read_failure;
  auto done = internal::Writer(lib).InTransaction(
      ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
        auto statements = reads(tx);
        if (!statements) {
          read_failure = statements.error();
          return core::Fail(statements.error());
        }
        return run(tx, *statements);
      });
  if (read_failure) return core::Fail(*read_failure);
  if (!done) return core::Fail(wrap(done.error()));
  return {};
}

// One batch of refreshMeta.
core::Result<void> refreshBatch(Library& lib, const core::Context& ctx,
                                const std::vector<std::string>& ids) {
  auto reads =
      [&](sqlitedb::Tx& tx) -> core::Result<std::vector<sqlitedb::Statement>> {
    auto rows = tx.Query(std::string(kMetaSelect) +
                             "FROM items i WHERE i.id IN (SELECT value FROM "
                             "json_each(?))",
                         {sqlitedb::Value(jsonList(ids))});
    if (!rows) return core::Fail(sqlitedb::Wrap("fts", rows.error()));
    auto notes = annotationTexts(tx, ids);
    if (!notes) return core::Fail(notes.error());
    auto marks = highlightTexts(tx, ids);
    if (!marks) return core::Fail(marks.error());
    std::vector<sqlitedb::Statement> out;
    metaRows(*rows, out);
    for (auto& st : annotationRows(ids, *notes)) out.push_back(std::move(st));
    for (auto& st : highlightRows(ids, *marks)) out.push_back(std::move(st));
    return out;
  };
  return inBatch(lib, ctx, reads,
                 [](core::Error err) { return sqlitedb::Wrap("fts", err); });
}

// One batch of the rebuild: the items after row id `after`; sets *last to
// the last row id done and *any to whether there was an item.
core::Result<void> rebuildBatch(Library& lib, const core::Context& ctx,
                                int64_t after, int64_t* last, bool* any) {
  auto reads =
      [&](sqlitedb::Tx& tx) -> core::Result<std::vector<sqlitedb::Statement>> {
    std::vector<sqlitedb::Statement> out;
    auto rows = tx.Query(std::string(kMetaSelect) +
                             "FROM items i WHERE i.rid > ? ORDER BY i.rid "
                             "LIMIT ?",
                         {sqlitedb::Value(after),
                          sqlitedb::Value(static_cast<int64_t>(kFTSBatch))});
    if (!rows) return core::Fail(sqlitedb::Wrap("fts", rows.error()));
    *any = !rows->rows.empty();
    if (!*any) return out;
    std::vector<int64_t> rids;
    for (const auto& row : rows->rows) {
      MetaData m = metaOf(row);
      rids.push_back(m.rid);
      out.push_back({"UPDATE items SET tags_text = ? WHERE id = ?",
                     {sqlitedb::Value(m.tags), sqlitedb::Value(m.id)}});
      // The table starts empty: rows go in by their id, the note whole.
      out.push_back(
          {"INSERT INTO items_fts (rowid, name, tags, note, source) VALUES "
           "(?, ?, ?, ?, ?)",
           {sqlitedb::Value(KeywordRowID(m.rid, 0)),
            sqlitedb::Value(search::SegmentBigrams(m.name)),
            sqlitedb::Value(search::SegmentBigrams(m.tags)),
            sqlitedb::Value(search::SegmentBigrams(m.note)),
            sqlitedb::Value(search::SegmentBigrams(m.source))}});
    }
    *last = rids.back();

    auto texts = tx.Query(
        "SELECT item_rid, kind, content FROM texts WHERE item_rid IN (SELECT "
        "value FROM json_each(?))",
        {sqlitedb::Value(jsonList(rids))});
    if (!texts) return core::Fail(sqlitedb::Wrap("fts", texts.error()));
    for (const auto& t : texts->rows) {
      out.push_back(bodyRow(sqlitedb::AsInt(t[0]),
                            TextSlot(sqlitedb::AsString(t[1])),
                            sqlitedb::AsString(t[2])));
    }
    auto notes = tx.Query(
        "SELECT i.rid, group_concat(a.text, ' ') FROM annotations a JOIN items "
        "i ON i.id = a.item_id\nWHERE a.text != '' AND i.rid IN (SELECT value "
        "FROM json_each(?)) GROUP BY i.rid",
        {sqlitedb::Value(jsonList(rids))});
    if (!notes) {
      return core::Fail(sqlitedb::Wrap("fts: annotations", notes.error()));
    }
    for (const auto& a : notes->rows) {
      out.push_back(bodyRow(sqlitedb::AsInt(a[0]), AnnotationSlot,
                            sqlitedb::AsString(a[1])));
    }
    auto chapters = chapterFTSRows(tx, rids);
    if (!chapters) return core::Fail(chapters.error());
    auto marks = highlightFTSRows(tx, rids);
    if (!marks) return core::Fail(marks.error());
    out.insert(out.end(), chapters->begin(), chapters->end());
    out.insert(out.end(), marks->begin(), marks->end());
    return out;
  };
  return inBatch(lib, ctx, reads, [](core::Error err) {
    return core::Errorf("library: fts: %w", err);
  });
}

}  // namespace

core::Result<void> rewriteMetaRow(sqlitedb::Tx& tx, std::string_view id) {
  auto rows = tx.Query(std::string(kMetaSelect) + "FROM items i WHERE i.id = ?",
                       {sqlitedb::Value(id)});
  if (!rows) return core::Fail(sqlitedb::Wrap("fts", rows.error()));
  std::vector<sqlitedb::Statement> out;
  metaRows(*rows, out);
  return sqlitedb::Wrap("fts", run(tx, out));
}

core::Result<void> refreshMeta(Library& lib, const core::Context& ctx,
                               const std::vector<std::string>& ids) {
  for (size_t start = 0; start < ids.size(); start += kFTSBatch) {
    size_t end = std::min(ids.size(), start + kFTSBatch);
    std::vector<std::string> batch(ids.begin() + start, ids.begin() + end);
    if (auto r = refreshBatch(lib, ctx, batch); !r) return r;
  }
  return {};
}

core::Result<void> rebuildFTSLocked(Library& lib, const core::Context& ctx) {
  auto emptied = internal::Writer(lib).Exec(
      ctx, "INSERT INTO items_fts (items_fts) VALUES ('delete-all')");
  if (!emptied) return core::Fail(sqlitedb::Wrap("fts", emptied.error()));
  int64_t last = 0;
  for (;;) {
    bool any = false;
    if (auto r = rebuildBatch(lib, ctx, last, &last, &any); !r) return r;
    if (!any) return {};
  }
}

core::Result<void> RebuildFTS(Library& lib, const core::Context& ctx) {
  return internal::Change(lib, ctx, 0,
                          [&]() -> core::Result<std::vector<std::string>> {
                            if (auto r = rebuildFTSLocked(lib, ctx); !r)
                              return core::Fail(r.error());
                            return std::vector<std::string>{};
                          });
}

}  // namespace lumbra::library
