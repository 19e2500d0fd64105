// The library package's own helpers beside item_rows.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_ITEM_ROWS_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_ITEM_ROWS_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"
#include "library/model/item_reads.h"
#include "library/library.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/row.h"
#include "store/sqlitedb/value.h"
#include "library/catalogue/item_rows.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The statement of ViewIDs: "SELECT id FROM items" with the query's condition
// and order, and " LIMIT ? OFFSET ?" when its limit or offset is above 0 (the
// limit -1 when below 1, the offset 0 when negative). The query's clock is
// used as it is.
store::sqlitedb::Statement viewIDsStatement(const Query& q);

// The statement of ItemsIn: the item columns "FROM items INDEXED BY
// items_id_live", the condition of the query marked as picked, " AND id IN"
// the bound JSON array of the ids, and the query's order unless it sorts at
// random; arguments in that order.
store::sqlitedb::Statement itemsInStatement(
    const Query& q, const std::vector<std::string>& ids);

// The shared listing of items waiting for background work: the item columns
// "FROM items WHERE " + condition (with its ORDER BY), and with a limit
// above 0 " LIMIT ? OFFSET ?" with the limit and 0. Failures are labelled
// with label.
core::Result<std::vector<Item>> pendingItems(const Library& lib,
                                             const core::Context& ctx,
                                             std::string_view condition,
                                             int64_t limit,
                                             std::string_view label);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_ITEM_ROWS_INTERNAL_H_
