#include "library/derived/highlights.h"

#include <charconv>
#include <limits>
#include <optional>

#include "core/format.h"
#include "core/id.h"
#include "core/timeutil.h"
#include "library/derived/highlights_internal.h"
#include "library/fts_rows.h"
#include "library/fts_rows_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_reads_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/sidecar/sidecar_internal.h"
#include "search/holds.h"
#include "search/text.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

constexpr int64_t kHighlightPage = 100;

core::Error highlightNotFound(std::string_view highlight_id) {
  return core::Errorf("highlight %s: %w", highlight_id, core::ErrNotFound);
}

// A time as the highlights table keeps it: whole milliseconds, never NULL.
sqlitedb::Value msOf(core::Time t) { return core::UnixMilli(t); }

// The update of the anchors of one highlight of the item.
sqlitedb::Statement anchorStmt(std::string_view id, const Highlight& h) {
  return {
      "UPDATE highlights SET quote = ?, prefix = ?, suffix = ?, start = ?, "
      "stop = ? WHERE id = ? AND item_id = ?",
      {sqlitedb::Value(h.Quote), sqlitedb::Value(h.Prefix),
       sqlitedb::Value(h.Suffix), h.Start, h.End, sqlitedb::Value(h.ID),
       sqlitedb::Value(id)}};
}

// The milliseconds and the id of a cursor "<ms>/<id>".
core::Result<std::pair<int64_t, std::string>> readCursor(
    std::string_view cursor) {
  size_t slash = cursor.find('/');
  int64_t ms = 0;
  if (slash != std::string_view::npos) {
    std::string_view head = cursor.substr(0, slash);
    auto [end, ec] =
        std::from_chars(head.data(), head.data() + head.size(), ms);
    if (ec == std::errc() && end != head.data()) {
      return std::pair<int64_t, std::string>(
          ms, std::string(cursor.substr(slash + 1)));
    }
  }
  return core::Fail(core::Errorf("highlights: cursor %q: %w", cursor,
                                 core::ErrInvalidRequest));
}

// Runs the statements of one write of the item's highlights, then rewrites
// its highlight keyword row, all in one transaction. With need_item a
// missing item fails with "item %s: %w" (core::ErrNotFound).
core::Result<void> writeHighlights(
    Library& lib, const core::Context& ctx, std::string_view id,
    std::string_view label, bool need_item,
    const std::vector<sqlitedb::Statement>& statements) {
  auto write = [&](sqlitedb::Tx& tx) -> core::Result<void> {
    if (need_item) {
      if (auto r = itemExists(tx, id); !r) return r;
    }
    for (const auto& st : statements) {
      auto up = tx.Exec(st.sql, st.args);
      if (!up) return core::Fail(sqlitedb::Wrap(label, up.error()));
    }
    return rewriteHighlightRows(tx, {std::string(id)});
  };
  return changeNotes(lib, ctx, id, label, write);
}

}  // namespace

sqlitedb::Statement highlightStmt(std::string_view id, const Highlight& h) {
  return {
      "INSERT INTO highlights (id, item_id, color, quote, prefix, suffix, "
      "start, stop, page, note, created_at, updated_at) VALUES (?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET color = "
      "excluded.color, quote = excluded.quote, prefix = excluded.prefix, "
      "suffix = excluded.suffix, start = excluded.start, stop = "
      "excluded.stop, page = excluded.page, note = excluded.note, "
      "updated_at = excluded.updated_at WHERE highlights.item_id = "
      "excluded.item_id",
      {sqlitedb::Value(h.ID), sqlitedb::Value(id), sqlitedb::Value(h.Color),
       sqlitedb::Value(h.Quote), sqlitedb::Value(h.Prefix),
       sqlitedb::Value(h.Suffix), h.Start, h.End, h.Page,
       sqlitedb::Value(h.Note), msOf(h.CreatedAt), msOf(h.UpdatedAt)}};
}

core::Result<std::map<std::string, int64_t>> countsBy(
    Library& lib, const core::Context& ctx, std::string_view table,
    const std::vector<std::string>& ids) {
  std::map<std::string, int64_t> out;
  if (ids.empty()) return out;
  // The table's name comes from this package, never from outside.
  auto r = eachRow(
      internal::Reader(lib, ctx), ctx, table,
      "SELECT item_id, count(*) FROM " + std::string(table) +
          " WHERE item_id IN " + std::string(kJSONEach) + " GROUP BY item_id",
      {sqlitedb::Value(jsonList(ids))},
      [&](const sqlitedb::Row& row) { out[row.Text(0)] = row.Int(1); });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<void> changeNotes(
    Library& lib, const core::Context& ctx, std::string_view id,
    std::string_view label,
    const std::function<core::Result<void>(sqlitedb::Tx&)>& fn) {
  // The id names the item.json to write: one that is no path element is
  // refused before it reaches the funnel.
  if (auto valid = sqlitedb::ValidID(id); !valid) {
    return core::Fail(sqlitedb::Wrap(label, valid.error()));
  }
  std::string key(id);
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    std::optional<core::Error> failed;
    auto r = internal::Writer(lib).InTransaction(
        ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          auto done = fn(tx);
          if (!done) failed = done.error();
          return done;
        });
    if (failed) return core::Fail(*failed);
    if (!r) return core::Fail(sqlitedb::Wrap(label, r.error()));
    return Ids{key};
  });
}

core::Result<void> itemExists(sqlitedb::Tx& tx, std::string_view id) {
  auto rows =
      tx.Query("SELECT 1 FROM items WHERE id = ?", {sqlitedb::Value(id)});
  if (!rows) return core::Fail(sqlitedb::Wrap("item", rows.error()));
  if (rows->rows.empty()) {
    return core::Fail(core::Errorf("item %s: %w", id, core::ErrNotFound));
  }
  return {};
}

int mostTerms(const std::vector<std::string>& texts,
              const std::vector<search::Term>& terms) {
  int best = -1;
  int best_count = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string normal = search::NormalizeText(texts[i]);
    int count = 0;
    for (const search::Term& t : terms) count += search::holds(normal, t);
    if (count > best_count) {
      best = static_cast<int>(i);
      best_count = count;
    }
  }
  return best;
}

core::Result<std::vector<Highlight>> Highlights(Library& lib,
                                                const core::Context& ctx,
                                                std::string_view id) {
  return itemHighlights(internal::Reader(lib, ctx), ctx, id);
}

core::Result<ItemHighlight> HighlightByID(Library& lib,
                                          const core::Context& ctx,
                                          std::string_view highlight_id) {
  std::optional<ItemHighlight> out;
  auto r =
      eachRow(internal::Reader(lib, ctx), ctx, "highlight",
              "SELECT item_id, " + std::string(kHighlightColumns) +
                  " FROM highlights WHERE id = ?",
              {sqlitedb::Value(highlight_id)}, [&](const sqlitedb::Row& row) {
                out = ItemHighlight{scanHighlight(row, 1), row.Text(0)};
              });
  if (!r) return core::Fail(r.error());
  if (!out) return core::Fail(highlightNotFound(highlight_id));
  return std::move(*out);
}

core::Result<Highlight> AddHighlight(Library& lib, const core::Context& ctx,
                                     std::string_view id, Highlight highlight) {
  core::Time now = core::ToMilli(internal::Now(lib));
  highlight.ID = core::NewID(now);
  highlight.CreatedAt = now;
  highlight.UpdatedAt = now;
  if (auto r = highlight.clean(); !r) return core::Fail(r.error());
  std::vector<sqlitedb::Statement> statements = {highlightStmt(id, highlight)};
  auto r = writeHighlights(lib, ctx, id, "highlight", true, statements);
  if (!r) return core::Fail(r.error());
  return highlight;
}

core::Result<int64_t> AddHighlights(Library& lib, const core::Context& ctx,
                                    std::string_view id,
                                    std::vector<Highlight> highlights) {
  core::Time now = core::ToMilli(internal::Now(lib));
  std::vector<sqlitedb::Statement> statements;
  for (Highlight& h : highlights) {
    h.ID = core::NewID(now);
    h.CreatedAt = now;
    h.UpdatedAt = now;
    if (!h.clean()) continue;
    statements.push_back(highlightStmt(id, h));
  }
  if (statements.empty()) return 0;
  auto r = writeHighlights(lib, ctx, id, "highlights", true, statements);
  if (!r) return core::Fail(r.error());
  return static_cast<int64_t>(statements.size());
}

core::Result<void> UpdateHighlight(Library& lib, const core::Context& ctx,
                                   std::string_view id, Highlight highlight) {
  if (auto r = highlight.clean(); !r) return r;
  core::Time now = core::ToMilli(internal::Now(lib));
  const Highlight& h = highlight;
  return changeNotes(
      lib, ctx, id, "highlight", [&](sqlitedb::Tx& tx) -> core::Result<void> {
        auto up = tx.Exec(
            "UPDATE highlights SET color = ?, quote = ?, prefix = ?, "
            "suffix = ?, start = ?, stop = ?, page = ?, note = ?, "
            "updated_at = ? WHERE id = ? AND item_id = ?",
            {sqlitedb::Value(h.Color), sqlitedb::Value(h.Quote),
             sqlitedb::Value(h.Prefix), sqlitedb::Value(h.Suffix), h.Start,
             h.End, h.Page, sqlitedb::Value(h.Note), msOf(now),
             sqlitedb::Value(h.ID), sqlitedb::Value(id)});
        if (!up) return core::Fail(sqlitedb::Wrap("highlight", up.error()));
        if (up->changes == 0) return core::Fail(highlightNotFound(h.ID));
        return rewriteHighlightRows(tx, {std::string(id)});
      });
}

core::Result<void> MoveHighlights(Library& lib, const core::Context& ctx,
                                  std::string_view id,
                                  std::vector<Highlight> highlights) {
  if (highlights.empty()) return {};
  std::vector<sqlitedb::Statement> statements;
  for (Highlight& h : highlights) {
    if (h.clean()) statements.push_back(anchorStmt(id, h));
  }
  // A highlight that is gone is no error: its update changes nothing.
  return writeHighlights(lib, ctx, id, "highlights", false, statements);
}

core::Result<void> DeleteHighlight(Library& lib, const core::Context& ctx,
                                   std::string_view id,
                                   std::string_view highlight_id) {
  return changeNotes(
      lib, ctx, id, "highlight", [&](sqlitedb::Tx& tx) -> core::Result<void> {
        auto gone =
            tx.Exec("DELETE FROM highlights WHERE id = ? AND item_id = ?",
                    {sqlitedb::Value(highlight_id), sqlitedb::Value(id)});
        if (!gone) return core::Fail(sqlitedb::Wrap("highlight", gone.error()));
        if (gone->changes == 0) {
          return core::Fail(highlightNotFound(highlight_id));
        }
        return rewriteHighlightRows(tx, {std::string(id)});
      });
}

core::Result<std::map<std::string, int64_t>> HighlightCounts(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& ids) {
  return countsBy(lib, ctx, "highlights", ids);
}

core::Result<HighlightPage> AllHighlights(Library& lib,
                                          const core::Context& ctx,
                                          const HighlightQuery& query) {
  // The items first, as a set the keyset walk of (updated_at, id) checks.
  std::string items = "SELECT id FROM items WHERE deleted_at IS NULL";
  sqlitedb::Args args;
  if (query.Items.empty()) {
    if (!query.IncludeArchived) items += " AND archived_at = 0";
  } else {
    items += " AND id IN " + std::string(kJSONEach);
    args.push_back(sqlitedb::Value(jsonList(query.Items)));
  }
  std::string sql = "SELECT item_id, " + std::string(kHighlightColumns) +
                    " FROM highlights WHERE item_id IN (" + items + ")";
  if (!query.Color.empty()) {
    sql += " AND color = ?";
    args.push_back(sqlitedb::Value(query.Color));
  }
  if (!query.Before.empty()) {
    auto cursor = readCursor(query.Before);
    if (!cursor) return core::Fail(cursor.error());
    sql += " AND (updated_at < ? OR (updated_at = ? AND id < ?))";
    args.push_back(cursor->first);
    args.push_back(cursor->first);
    args.push_back(sqlitedb::Value(cursor->second));
  }
  int64_t limit = query.Limit > 0 ? query.Limit : kHighlightPage;
  sql += " ORDER BY updated_at DESC, id DESC LIMIT ?";
  // One row more than the page tells whether another page follows.
  args.push_back(limit < std::numeric_limits<int64_t>::max() ? limit + 1
                                                             : limit);

  HighlightPage page;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, "highlights", sql, args,
                   [&](const sqlitedb::Row& row) {
                     page.Highlights.push_back(
                         ItemHighlight{scanHighlight(row, 1), row.Text(0)});
                   });
  if (!r) return core::Fail(r.error());
  if (static_cast<int64_t>(page.Highlights.size()) > limit) {
    page.Highlights.resize(static_cast<size_t>(limit));
    const ItemHighlight& last = page.Highlights.back();
    page.Next =
        core::Sprintf("%d/%s", core::UnixMilli(last.UpdatedAt), last.ID);
  }
  return page;
}

std::optional<Highlight> HighlightHit(Library& lib, const core::Context& ctx,
                                      std::string_view id,
                                      const std::vector<search::Term>& terms) {
  auto highlights = Highlights(lib, ctx, id);
  if (!highlights) return std::nullopt;
  std::vector<std::string> texts;
  for (const Highlight& h : *highlights)
    texts.push_back(h.Quote + " " + h.Note);
  int best = mostTerms(texts, terms);
  if (best < 0) return std::nullopt;
  return (*highlights)[static_cast<size_t>(best)];
}

}  // namespace lumbra::library
