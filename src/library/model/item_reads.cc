#include "library/model/item_reads.h"
#include "library/model/item_reads_internal.h"

#include <utility>

#include "core/format.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

core::Result<std::vector<Item>> QueryItemsOn(sqlitedb::Conn& conn,
                                             const core::Context& ctx,
                                             std::string_view sql,
                                             const sqlitedb::Args& args) {
  std::vector<Item> out;
  auto r = conn.QueryEach(ctx, sql, args, [&](const sqlitedb::Row& row) {
    out.push_back(scanItem(row));
    return core::Result<void>();
  });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<void> eachRow(
    sqlitedb::Conn& conn, const core::Context& ctx, std::string_view label,
    std::string_view sql, const sqlitedb::Args& args,
    const std::function<void(const sqlitedb::Row&)>& fn) {
  auto r = conn.QueryEach(ctx, sql, args, [&](const sqlitedb::Row& row) {
    fn(row);
    return core::Result<void>();
  });
  if (!r) return core::Fail(sqlitedb::Wrap(label, r.error()));
  return {};
}

core::Result<Item> ItemOn(sqlitedb::Conn& conn, const core::Context& ctx,
                          std::string_view id) {
  auto items = QueryItemsOn(conn, ctx, selectItems() + "FROM items WHERE id = ?",
                          {sqlitedb::Value(id)});
  if (!items) {
    return core::Fail(sqlitedb::Wrap("item " + std::string(id), items.error()));
  }
  if (items->empty()) {
    return core::Fail(core::Errorf("item %s: %w", id, core::ErrNotFound));
  }
  return std::move(items->front());
}

core::Result<std::optional<Item>> ItemByHashOn(sqlitedb::Conn& conn,
                                               const core::Context& ctx,
                                               std::string_view hash) {
  if (hash.empty()) return std::optional<Item>();
  auto items = QueryItemsOn(conn, ctx,
                          selectItems() +
                              "FROM items WHERE hash = ? AND hash != '' "
                              "ORDER BY deleted_at IS NOT NULL, rid LIMIT 1",
                          {sqlitedb::Value(hash)});
  if (!items) return core::Fail(sqlitedb::Wrap("item by hash", items.error()));
  if (items->empty()) return std::optional<Item>();
  return std::optional<Item>(std::move(items->front()));
}

}  // namespace lumbra::library
