// The library package's own helpers beside pairs.h, for its files only.
#ifndef LUMBRA_LIBRARY_INGEST_PAIRS_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_PAIRS_INTERNAL_H_

#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/ingest/pairs.h"
#include "library/model/item.h"

namespace lumbra::library {

// Gives the item `target_id` (a copy of `source`) its own copy of the
// source's motion file: cloned or copied into its folder under liveName,
// then its live, live_id and live_duration set in one change. A motion kept
// by absolute path becomes a file of the copy's folder. Errors: "live copy
// %s: not a Live Photo: %w" (core::ErrInvalidRequest), the copy's, "live
// copy" around the change's (the copy is then removed unless the row names
// it).
core::Result<void> copyLive(Library& lib, const core::Context& ctx,
                            std::string_view target_id, const Item& source);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_PAIRS_INTERNAL_H_
