// The write funnel's inputs: the flags of a change and the database write it
// runs; the sidecar texts it asks for after the write are model/sidecars.h.
#ifndef LUMBRA_LIBRARY_CHANGE_H_
#define LUMBRA_LIBRARY_CHANGE_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/sidecars.h"

namespace lumbra::library {

// The flags of change(), a bit set.
// A change of items; no effect of its own: the ids the write returns decide
// which item sidecars are rewritten.
inline constexpr unsigned changeItems = 1;
// Rewrite folders.json and announce "folders".
inline constexpr unsigned changeFolders = 2;
// Rewrite tags.json and announce "tags".
inline constexpr unsigned changeTags = 4;
// Announce the changed item ids as "suggestions" instead of "items".
inline constexpr unsigned changeSuggestions = 8;
// The "tags" announcement carries Made = true: tags were created.
inline constexpr unsigned changeTagsMade = 16;
// Rewrite smart-folders.json and announce "smart".
inline constexpr unsigned changeSmartFile = 32;
// A batch: the item sidecars are written without a flush each, then the
// library's file system is flushed once (atomicfile::SyncVolume), which also
// makes whatever the batch wrote before the change durable.
inline constexpr unsigned changeBatch = 64;

// The database write of a change: it returns the ids of the items whose
// item.json must be written again (repeats allowed), or its failure. It runs
// under the library's mutex on the caller's thread and must not call change.
using WriteFunc = std::function<core::Result<std::vector<std::string>>()>;

// The database write of a change whose sidecar is one file named by its key
// (a board's "boards/<id>.json"): it returns the file's text as the write's
// own transaction left the database (nullopt: the file is to be removed), or
// its failure. It runs under the library's mutex and must not call change.
using FileWriteFunc =
    std::function<core::Result<std::optional<std::string>>()>;

// The most item sidecars written at once during a change.
inline constexpr int kSidecarWriters = 16;
// The most remembered sidecars retried by one change (or one Resync).
inline constexpr size_t kResyncBatch = 200;

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CHANGE_H_
