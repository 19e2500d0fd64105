#include "library/catalogue/item_rows.h"
#include "library/catalogue/item_rows_internal.h"

#include "core/format.h"
#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/catalogue/query.h"
#include "library/model/item_reads_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

core::Result<Item> ItemByID(const Library& lib, const core::Context& ctx,
                            std::string_view id) {
  return ItemOn(internal::Reader(lib, ctx), ctx, id);
}

core::Result<std::optional<Item>> ItemByHash(const Library& lib,
                                             const core::Context& ctx,
                                             std::string_view hash) {
  return ItemByHashOn(internal::Reader(lib, ctx), ctx, hash);
}

core::Result<std::vector<Item>> ItemsByID(const Library& lib,
                                          const core::Context& ctx,
                                          const std::vector<std::string>& ids) {
  if (ids.empty()) return std::vector<Item>();
  auto items = QueryItemsOn(
      internal::Reader(lib, ctx), ctx,
      selectItems() + "FROM items WHERE id IN " + std::string(kJSONEach),
      {sqlitedb::Value(jsonList(ids))});
  if (!items) return core::Fail(sqlitedb::Wrap("items", items.error()));
  return items;
}

sqlitedb::Statement viewIDsStatement(const Query& q) {
  sqlitedb::Statement where = q.where();
  sqlitedb::Statement order = q.order();
  std::string sql = "SELECT id FROM items" + where.sql + order.sql;
  sqlitedb::Args args = std::move(where.args);
  for (auto& a : order.args) args.push_back(std::move(a));
  return sqlitedb::Page(std::move(sql), std::move(args), q.Limit, q.Offset);
}

core::Result<std::vector<std::string>> ViewIDs(const Library& lib,
                                               const core::Context& ctx,
                                               Query q) {
  q.now = internal::Now(lib);
  sqlitedb::Statement st = viewIDsStatement(q);
  std::vector<std::string> out;
  auto r =
      eachRow(internal::Reader(lib, ctx), ctx, "items", st.sql, st.args,
              [&](const sqlitedb::Row& row) { out.push_back(row.Text(0)); });
  if (!r) return core::Fail(r.error());
  return out;
}

sqlitedb::Statement itemsInStatement(const Query& query,
                                     const std::vector<std::string>& ids) {
  Query q = query;
  // Picked: the condition keeps the other indexes out of use, so that SQLite
  // walks items_id_live over the given ids.
  q.picked = true;
  sqlitedb::Statement where = q.where();
  std::string sql = selectItems() + "FROM items INDEXED BY items_id_live" +
                    where.sql + " AND id IN " + std::string(kJSONEach);
  sqlitedb::Args args = std::move(where.args);
  args.emplace_back(jsonList(ids));
  if (q.Sort != "random") {
    sqlitedb::Statement order = q.order();
    sql += order.sql;
    for (auto& a : order.args) args.push_back(std::move(a));
  }
  return {std::move(sql), std::move(args)};
}

core::Result<std::vector<Item>> ItemsIn(const Library& lib,
                                        const core::Context& ctx,
                                        const std::vector<std::string>& ids,
                                        Query q) {
  if (ids.empty()) return std::vector<Item>();
  q.now = internal::Now(lib);
  sqlitedb::Statement st = itemsInStatement(q, ids);
  std::vector<Item> out;
  auto r =
      eachRow(internal::Reader(lib, ctx), ctx, "items", st.sql, st.args,
              [&](const sqlitedb::Row& row) { out.push_back(scanItem(row)); });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::vector<Item>> pendingItems(const Library& lib,
                                             const core::Context& ctx,
                                             std::string_view condition,
                                             int64_t limit,
                                             std::string_view label) {
  std::string sql =
      selectItems() + "FROM items WHERE " + std::string(condition);
  sqlitedb::Args args;
  if (limit > 0) {
    sql += " LIMIT ? OFFSET ?";
    args = {sqlitedb::Value(limit), sqlitedb::Value(int64_t{0})};
  }
  auto items = QueryItemsOn(internal::Reader(lib, ctx), ctx, sql, args);
  if (!items) return core::Fail(sqlitedb::Wrap(label, items.error()));
  return items;
}

core::Result<std::vector<Item>> PendingThumbs(const Library& lib,
                                              const core::Context& ctx,
                                              int64_t limit) {
  return pendingItems(lib, ctx,
                      "thumb_state = 'pending' AND deleted_at IS NULL "
                      "ORDER BY rid DESC",
                      limit, "pending thumbnails");
}

}  // namespace lumbra::library
