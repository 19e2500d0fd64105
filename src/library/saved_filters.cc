#include "library/saved_filters.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/id.h"
#include "core/json.h"
#include "core/strings.h"
#include "library/item_row.h"
#include "library/item_rows.h"
#include "library/library.h"
#include "library/names.h"
#include "library/smart_folders.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The search text of a query column: its member "text" (matched in any
// letter case, an exact match first); "" when the column is no JSON object
// with such a text member.
std::string queryText(std::string_view column) {
  auto json = core::ParseJSON(column);
  if (!json) return "";
  const core::Json* text = core::FindKey(*json, "text");
  if (text == nullptr || !text->is_string()) return "";
  return text->get<std::string>();
}

}  // namespace

std::string filterQuery(std::string_view text) {
  core::Json q = core::Json::object();
  q["text"] = std::string(text);
  return core::EncodeJSON(q);
}

core::Result<std::vector<SavedFilter>> savedFilters(sqlitedb::Conn& conn,
                                                    const core::Context& ctx) {
  std::vector<SavedFilter> out;
  auto r = eachRow(conn, ctx, "saved filters",
                   "SELECT id, name, query, position, created_at FROM "
                   "saved_filters ORDER BY position, id",
                   {}, [&](const sqlitedb::Row& row) {
                     SavedFilter f;
                     f.ID = row.Text(0);
                     f.Name = CleanName(row.Text(1), kNameLimit);
                     f.Query = queryText(row.Text(2));
                     f.Position = row.Int(3);
                     f.CreatedAt = rowTime(row, 4);
                     out.push_back(std::move(f));
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::vector<SavedFilter>> SavedFilters(const Library& lib,
                                                    const core::Context& ctx) {
  return savedFilters(lib.rd(ctx), ctx);
}

core::Result<SavedFilter> SaveFilter(Library& lib, const core::Context& ctx,
                                     std::string_view name,
                                     std::string_view text) {
  core::Time now = core::FromUnixMilli(core::UnixMilli(lib.now()));
  SavedFilter made;
  made.ID = core::NewID(now);
  made.Name = cleanName("saved filter", name, kNameLimit);
  made.Query = std::string(core::TrimSpace(text));
  made.CreatedAt = now;
  if (made.Name.empty() || made.Query.empty()) {
    return core::Fail(
        core::Errorf("saved filter: empty: %w", core::ErrInvalidRequest));
  }
  auto r = changeSmart(lib, ctx, [&]() -> core::Result<void> {
    auto rows = lib.db().Query(
        ctx, "SELECT coalesce(max(position) + 1, 0) FROM saved_filters");
    if (!rows) return core::Fail(sqlitedb::Wrap("saved filters", rows.error()));
    made.Position = rows->rows.empty() ? 0 : sqlitedb::AsInt(rows->rows[0][0]);
    auto done = lib.db().Exec(
        ctx,
        "INSERT INTO saved_filters (id, name, query, position, created_at) "
        "VALUES (?,?,?,?,?)",
        {sqlitedb::Value(made.ID), sqlitedb::Value(made.Name),
         sqlitedb::Value(filterQuery(made.Query)), made.Position,
         sqlitedb::MS(made.CreatedAt)});
    if (!done) {
      return core::Fail(
          sqlitedb::Wrap("saved filter " + made.Name, done.error()));
    }
    return {};
  });
  if (!r) return core::Fail(r.error());
  return made;
}

core::Result<void> DeleteSavedFilter(Library& lib, const core::Context& ctx,
                                     std::string_view id) {
  std::string key(id);
  return changeSmart(lib, ctx, [&]() -> core::Result<void> {
    auto done = lib.db().Exec(ctx, "DELETE FROM saved_filters WHERE id = ?",
                              {sqlitedb::Value(key)});
    if (!done) {
      return core::Fail(sqlitedb::Wrap("saved filter " + key, done.error()));
    }
    return {};
  });
}

}  // namespace lumbra::library
