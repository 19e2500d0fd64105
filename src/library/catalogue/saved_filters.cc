#include "library/catalogue/saved_filters.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/id.h"
#include "core/json.h"
#include "core/strings.h"
#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/catalogue/item_rows.h"
#include "library/library.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "library/catalogue/smart_folders.h"
#include "library/catalogue/smart_folders_internal.h"
#include "library/model/smart_rows_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;


core::Result<std::vector<SavedFilter>> SavedFilters(const Library& lib,
                                                    const core::Context& ctx) {
  return SavedFiltersOn(internal::Reader(lib, ctx), ctx);
}

core::Result<SavedFilter> SaveFilter(Library& lib, const core::Context& ctx,
                                     std::string_view name,
                                     std::string_view text) {
  core::Time now = core::ToMilli(internal::Now(lib));
  SavedFilter made;
  made.ID = core::NewID(now);
  made.Name = cleanNameLogged("saved filter", name, kNameLimit);
  made.Query = std::string(core::TrimSpace(text));
  made.CreatedAt = now;
  if (made.Name.empty() || made.Query.empty()) {
    return core::Fail(
        core::Errorf("saved filter: empty: %w", core::ErrInvalidRequest));
  }
  auto r = changeSmart(lib, ctx, [&]() -> core::Result<void> {
    auto rows = internal::Writer(lib).Query(
        ctx, "SELECT coalesce(max(position) + 1, 0) FROM saved_filters");
    if (!rows) return core::Fail(sqlitedb::Wrap("saved filters", rows.error()));
    made.Position = rows->rows.empty() ? 0 : sqlitedb::AsInt(rows->rows[0][0]);
    auto done = internal::Writer(lib).Exec(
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
    auto done = internal::Writer(lib).Exec(
        ctx, "DELETE FROM saved_filters WHERE id = ?", {sqlitedb::Value(key)});
    if (!done) {
      return core::Fail(sqlitedb::Wrap("saved filter " + key, done.error()));
    }
    return {};
  });
}

}  // namespace lumbra::library
