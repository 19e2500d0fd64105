// The in-memory coarse index of a library's meaning segments, published as
// immutable snapshots: the first use loads it from the database; later uses
// bring it up to date in place from the items marked changed (vectors.h), or
// load it again when too many changed or the vector space moved. A search
// that took a snapshot keeps scanning it, unchanged, while later ones are
// made.
#ifndef LUMBRA_LIBRARY_DERIVED_VECTOR_STORE_H_
#define LUMBRA_LIBRARY_DERIVED_VECTOR_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/context.h"
#include "core/error.h"
#include "search/index.h"
#include "search/item_rows.h"
#include "search/stats.h"

namespace lumbra::library {

class Library;

// Rows per page when the index is loaded.
inline constexpr int kIndexLoadPage = 20000;
// The most changed items brought into a snapshot in place; more load anew.
inline constexpr size_t kMostChangedInPlace = 4096;
// The most items with added rows kept aside by the item rows; more rebuild
// them.
inline constexpr size_t kMostItemsAdded = 2048;
// The fewest deleted rows before the index is compacted.
inline constexpr size_t kLeastDeadToCompact = 1024;
// The most sampled rows per modality.
inline constexpr int kSampleRowsPerModality = 512;

// One snapshot of the coarse index; never changed once published.
struct VecSnap {
  search::Index idx;    // Dim 256, int8
  search::ItemRows rows;
  // Full vectors standing for the library's rows; absent when idx has no
  // live row.
  std::optional<search::Sample> sample;
  // Index row → its row in the sample, for the rows in the sample.
  std::unordered_map<int32_t, int32_t> sampled;
};

// The library's current snapshot, brought up to date first: loaded on first
// use or when the vector space changed; otherwise the changed items applied
// in place (at most 4,096 of them, and only when their new segments come
// after every row held), else loaded anew. Holds the vector store's mutex
// throughout, so concurrent callers wait for one refresh and share it; reads
// through the context's read connection and never takes the library's
// mutex. Failures: "library: vectors: %w"; the current snapshot and the
// changed marks then stay as they were, so the next call tries again.
core::Result<std::shared_ptr<const VecSnap>> vectorIndex(
    const Library& lib, const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_VECTOR_STORE_H_
