// Reading items: by id, by content hash, by a list of ids, and the listing
// of items waiting for background work. Reads use the read connection chosen
// for the context (rd), except the lower-case forms, which take the
// connection to use (the writer inside a change).
#ifndef LUMBRA_LIBRARY_CATALOGUE_ITEM_ROWS_H_
#define LUMBRA_LIBRARY_CATALOGUE_ITEM_ROWS_H_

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

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

struct Query;

// ItemOn on the read connection.
core::Result<Item> ItemByID(const Library& lib, const core::Context& ctx,
                            std::string_view id);

// ItemByHashOn on the read connection.
core::Result<std::optional<Item>> ItemByHash(const Library& lib,
                                             const core::Context& ctx,
                                             std::string_view hash);

// The items among the ids that exist, in no defined order; no ids give none
// without a query. Failures are labelled "items".
core::Result<std::vector<Item>> ItemsByID(const Library& lib,
                                          const core::Context& ctx,
                                          const std::vector<std::string>& ids);

// The statement of ViewIDs: "SELECT id FROM items" with the query's condition
// and order, and " LIMIT ? OFFSET ?" when its limit or offset is above 0 (the
// limit -1 when below 1, the offset 0 when negative). The query's clock is
// used as it is.
store::sqlitedb::Statement viewIDsStatement(const Query& q);

// The ids the query selects, in its order, one page of them by its limit and
// offset; relative dates count from the library's clock. Failures: "items".
core::Result<std::vector<std::string>> ViewIDs(const Library& lib,
                                               const core::Context& ctx,
                                               Query q);

// The statement of ItemsIn: the item columns "FROM items INDEXED BY
// items_id_live", the condition of the query marked as picked, " AND id IN"
// the bound JSON array of the ids, and the query's order unless it sorts at
// random; arguments in that order.
store::sqlitedb::Statement itemsInStatement(const Query& q,
                                            const std::vector<std::string>& ids);

// The items among the ids that the query selects, in the query's order;
// none, without a query, for no ids. Failures: "items".
core::Result<std::vector<Item>> ItemsIn(const Library& lib,
                                        const core::Context& ctx,
                                        const std::vector<std::string>& ids,
                                        Query q);

// The shared listing of items waiting for background work: the item columns
// "FROM items WHERE " + condition (with its ORDER BY), and with a limit
// above 0 " LIMIT ? OFFSET ?" with the limit and 0. Failures are labelled
// with label.
core::Result<std::vector<Item>> pendingItems(const Library& lib,
                                             const core::Context& ctx,
                                             std::string_view condition,
                                             int64_t limit,
                                             std::string_view label);

// Items out of the Trash waiting for a thumbnail, newest rows first, at most
// limit of them when it is above 0. Failures: "pending thumbnails".
core::Result<std::vector<Item>> PendingThumbs(const Library& lib,
                                              const core::Context& ctx,
                                              int64_t limit);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_ITEM_ROWS_H_
