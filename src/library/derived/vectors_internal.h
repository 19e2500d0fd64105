// The library package's own helpers beside vectors.h, for its files only:
// the marks its writers leave on the in-memory indexes. Each takes the
// index's own mutex; a caller may hold the library's mutex (that order only).
#ifndef LUMBRA_LIBRARY_DERIVED_VECTORS_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_VECTORS_INTERNAL_H_

#include <cstdint>
#include <vector>

#include "library/derived/vectors.h"

namespace lumbra::library {

// Marks the items with these row ids changed in the library's vector index.
void changedVectors(const Library& lib, const std::vector<int64_t>& rids);

// Marks the library's feature-print cache stale, so that it is loaded again
// at its next use.
void changedPrints(const Library& lib);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_VECTORS_INTERNAL_H_
