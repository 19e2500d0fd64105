// The library package's own helpers beside duplicates.h, for its files only.
#ifndef LUMBRA_LIBRARY_UPKEEP_DUPLICATES_INTERNAL_H_
#define LUMBRA_LIBRARY_UPKEEP_DUPLICATES_INTERNAL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// The most row ids one read of itemsByRid takes.
inline constexpr size_t kRidBatch = 500;

// The live items among the row ids, read in batches of 500 in the given
// order (within a batch as the database gives them); missing and trashed
// ones are absent. Failure: "items: %w", with no items.
core::Result<std::vector<Item>> itemsByRid(const Library& lib,
                                           const core::Context& ctx,
                                           const std::vector<int64_t>& rids);

// The strings sorted in byte order, each once.
std::vector<std::string> uniq(std::vector<std::string> list);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_DUPLICATES_INTERNAL_H_
