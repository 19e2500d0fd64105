// The keyword index row of an item's own data: slot 0 of items_fts, with its
// name, tags, note and source, each written in the index's form
// (search::SegmentBigrams).
//
// The package's own helpers of the same subject are in fts_internal.h.
#ifndef LUMBRA_LIBRARY_FTS_H_
#define LUMBRA_LIBRARY_FTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "store/sqlitedb/args.h"

namespace lumbra::store::sqlitedb {
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

class Library;

// The most items one transaction of a refresh or a rebuild covers.
inline constexpr size_t kFTSBatch = 50;

// Makes the whole keyword index again from the database, under the
// library's write lock: empties it, then writes the rows of 50 items at a
// time by ascending row id. Searches meanwhile see the batches committed so
// far. A failed batch: "library: fts: %w"; the batches before it stay.
core::Result<void> RebuildFTS(Library& lib, const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_FTS_H_
