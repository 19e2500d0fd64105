// The listing operations of a library: the items of a query, their number
// and their total size, read on the read connection of the context.
#include <utility>

#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/library.h"
#include "library/catalogue/query.h"
#include "library/catalogue/query_internal.h"
#include "library/model/item_reads_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The condition followed by the order, their arguments in the same order.
sqlitedb::Statement whereOrder(const Query& q) {
  sqlitedb::Statement where = q.where();
  sqlitedb::Statement order = q.order();
  where.sql += order.sql;
  for (auto& a : order.args) where.args.push_back(std::move(a));
  return where;
}

// The first row of a query over the listing's condition; the values of its
// columns as integers.
core::Result<std::vector<int64_t>> aggregate(const Library& lib,
                                             const core::Context& ctx,
                                             std::string_view label,
                                             std::string_view select,
                                             const Query& q) {
  sqlitedb::Statement where = q.where();
  std::vector<int64_t> out;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, label,
                   std::string(select) + where.sql, where.args,
                   [&](const sqlitedb::Row& row) {
                     out.clear();
                     for (int i = 0; i < row.ColumnCount(); ++i) {
                       out.push_back(row.Int(i));
                     }
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

}  // namespace

sqlitedb::Statement itemsStatement(const Query& q) {
  sqlitedb::Statement body = whereOrder(q);
  return sqlitedb::Page(selectItems() + "FROM items" + body.sql,
                        std::move(body.args), q.Limit, q.Offset);
}

core::Result<std::vector<Item>> Items(const Library& lib,
                                      const core::Context& ctx, Query q) {
  q.now = internal::Now(lib);
  sqlitedb::Statement st = itemsStatement(q);
  std::vector<Item> out;
  auto r =
      eachRow(internal::Reader(lib, ctx), ctx, "items", st.sql, st.args,
              [&](const sqlitedb::Row& row) { out.push_back(scanItem(row)); });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<int64_t> Count(const Library& lib, const core::Context& ctx,
                            Query q) {
  q.now = internal::Now(lib);
  auto row = aggregate(lib, ctx, "count", "SELECT count(*) FROM items", q);
  if (!row) return core::Fail(row.error());
  return row->empty() ? 0 : (*row)[0];
}

core::Result<ItemStats> Stats(const Library& lib, const core::Context& ctx,
                              Query q) {
  q.now = internal::Now(lib);
  auto row = aggregate(lib, ctx, "stats",
                       "SELECT count(*), coalesce(sum(size), 0) FROM items", q);
  if (!row) return core::Fail(row.error());
  if (row->size() < 2) return ItemStats{};
  return ItemStats{.Count = (*row)[0], .Bytes = (*row)[1]};
}

}  // namespace lumbra::library
