// The fine reader: the full vectors of a few index rows, read from the
// library database for reranking.
#ifndef LUMBRA_SEARCH_FINE_H_
#define LUMBRA_SEARCH_FINE_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "search/db.h"
#include "search/index.h"

namespace lumbra::search {

// Fills dst[i] with the full vector of the segment of index row rows[i];
// destinations of segments the table lacks stay as they were.
using Fine = std::function<core::Result<void>(
    const core::Context& ctx, std::span<const int32_t> rows,
    std::span<const std::span<float>> dst)>;

// A Fine reading vectors of the given form ("f16" or "i8") from one query
// over the table's id and vector columns. An empty row list runs no query; a
// database error is returned as it is; an id not asked for, or bytes that do
// not decode, give "search: bad vec768 for segment %v". The index and db must
// outlive the reader.
Fine FineFromDB(const Index& index, DB& db, std::string id_column,
                std::string vec_column, std::string table, std::string form);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_FINE_H_
