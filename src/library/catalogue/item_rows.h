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

// The ids the query selects, in its order, one page of them by its limit and
// offset; relative dates count from the library's clock. Failures: "items".
core::Result<std::vector<std::string>> ViewIDs(const Library& lib,
                                               const core::Context& ctx,
                                               Query q);

// The items among the ids that the query selects, in the query's order;
// none, without a query, for no ids. Failures: "items".
core::Result<std::vector<Item>> ItemsIn(const Library& lib,
                                        const core::Context& ctx,
                                        const std::vector<std::string>& ids,
                                        Query q);

// Items out of the Trash waiting for a thumbnail, newest rows first, at most
// limit of them when it is above 0. Failures: "pending thumbnails".
core::Result<std::vector<Item>> PendingThumbs(const Library& lib,
                                              const core::Context& ctx,
                                              int64_t limit);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_ITEM_ROWS_H_
