// Reading item rows on a given connection: the building blocks of the
// library's item reads, usable inside a caller's transaction.
//
// The package's own helpers of the same subject are in item_reads_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_ITEM_READS_H_
#define LUMBRA_LIBRARY_MODEL_ITEM_READS_H_

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/row.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The items of a query on conn (a select of selectItems()), in its order.
core::Result<std::vector<Item>> QueryItemsOn(store::sqlitedb::Conn& conn,
                                             const core::Context& ctx,
                                             std::string_view sql,
                                             const store::sqlitedb::Args& args);

// The item with that id on conn, in the Trash or not. Failures are labelled
// "item <id>"; no row: "item %s: %w" (core::ErrNotFound).
core::Result<Item> ItemOn(store::sqlitedb::Conn& conn, const core::Context& ctx,
                          std::string_view id);

// The item with that content hash on conn: one out of the Trash first, then
// the lowest rid; nullopt when none (always for the empty hash). Failures are
// labelled "item by hash".
core::Result<std::optional<Item>> ItemByHashOn(store::sqlitedb::Conn& conn,
                                               const core::Context& ctx,
                                               std::string_view hash);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_ITEM_READS_H_
