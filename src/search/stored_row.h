// Reading one stored row of the segments table.
#ifndef LUMBRA_SEARCH_STORED_ROW_H_
#define LUMBRA_SEARCH_STORED_ROW_H_

#include <span>

#include "core/error.h"
#include "search/index.h"
#include "store/sqlitedb/value.h"

namespace lumbra::search {

// The record of a result row (id, item_rid, modality, sets_scale, vec256):
// vec256 must be bytes, a float32 scale and Dim codes (Dim + 4 in all), else
// "search: segment %v: vec256 of %d bytes" (the id, the byte count or 0).
// Non-integer ids read as 0. The codes are read in place: the record is valid
// while the row is.
core::Result<StoredRow> ReadStoredRow(
    std::span<const store::sqlitedb::Value> row, int dim);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_STORED_ROW_H_
