// Loading a coarse index from the segments table of a library database.
#ifndef LUMBRA_SEARCH_INDEX_LOAD_H_
#define LUMBRA_SEARCH_INDEX_LOAD_H_

#include <cstdint>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "search/db.h"
#include "search/index.h"
#include "store/sqlitedb/value.h"

namespace lumbra::search {

// The columns of the segments table a stored row is read from, in the order
// ReadStoredRow wants them.
inline constexpr std::string_view kStoredRowColumns =
    "id, item_rid, modality, sets_scale, vec256";

// The first value of the query's first row as an integer; 0 when there is no
// row or the value is not an integer. A database error is returned as it is.
core::Result<int64_t> scalar(const core::Context& ctx, DB& db,
                             std::string_view query,
                             const store::sqlitedb::Args& args);

// A new int8 index of Dim `dim` holding the segments whose vec256 is set and
// that meet `where` (an SQL condition with `args` bound to its
// placeholders; empty: every segment), in ascending segment id. With
// page > 0 the rows are read `page` at a time by keyset paging on id, until
// a page comes back empty; otherwise in one query. The index has room for
// n / 32 + 256 rows beyond the n counted first; rows added after the count
// are loaded too. A database error, or a row ReadStoredRow refuses, ends the
// load with that error.
core::Result<Index> LoadIndexWhere(const core::Context& ctx, DB& db, int dim,
                                   int page, std::string_view where,
                                   const store::sqlitedb::Args& args);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_INDEX_LOAD_H_
