#include "library/catalogue/pins.h"

#include <algorithm>

#include "core/timeutil.h"
#include "library/library.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"
#include "library/library_internal.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {
using Ids = std::vector<std::string>;
}  // namespace

core::Result<void> PinItems(Library& lib, const core::Context& ctx,
                            const Ids& ids, bool pin) {
  if (ids.empty()) return {};
  int64_t at = pin ? core::UnixMilli(internal::Now(lib)) : 0;
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    std::vector<sqlitedb::Statement> statements;
    statements.reserve(ids.size());
    for (const auto& id : ids) {
      statements.push_back({"UPDATE items SET pinned_at = ? WHERE id = ?",
                            {at, sqlitedb::Value(id)}});
    }
    auto done = internal::Writer(lib).Transaction(ctx, statements);
    if (!done) return core::Fail(sqlitedb::Wrap("pin", done.error()));
    return ids;
  });
}

core::Result<void> OrderPinned(Library& lib, const core::Context& ctx,
                               const Ids& ids) {
  if (ids.empty()) return {};
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    int64_t largest = 0;
    for (const auto& id : ids) {
      auto rows = internal::Writer(lib).Query(
          ctx, "SELECT pinned_at FROM items WHERE id = ?",
          {sqlitedb::Value(id)});
      if (!rows) return core::Fail(sqlitedb::Wrap("pin order", rows.error()));
      if (!rows->rows.empty()) {
        largest = std::max(largest, sqlitedb::AsInt(rows->rows[0][0]));
      }
    }
    if (largest <= 0) return Ids();
    // The ordered items take consecutive values ending at top, so they all
    // stay above 0.
    int64_t top = std::max(largest, static_cast<int64_t>(ids.size()));
    std::vector<sqlitedb::Statement> statements;
    statements.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      statements.push_back(
          {"UPDATE items SET pinned_at = ? WHERE id = ? AND pinned_at > 0",
           {top - static_cast<int64_t>(i), sqlitedb::Value(ids[i])}});
    }
    auto done = internal::Writer(lib).Transaction(ctx, statements);
    if (!done) return core::Fail(sqlitedb::Wrap("pin order", done.error()));
    return ids;
  });
}

}  // namespace lumbra::library
