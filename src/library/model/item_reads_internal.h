// The library package's own helpers beside item_reads.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_ITEM_READS_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_ITEM_READS_INTERNAL_H_

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/row.h"
#include "library/model/item_reads.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// Runs the query on conn and calls fn with each row, in order; a failure is
// labelled with label (sqlitedb::Wrap).
core::Result<void> eachRow(
    store::sqlitedb::Conn& conn, const core::Context& ctx,
    std::string_view label, std::string_view sql,
    const store::sqlitedb::Args& args,
    const std::function<void(const store::sqlitedb::Row&)>& fn);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_ITEM_READS_INTERNAL_H_
