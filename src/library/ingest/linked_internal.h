// The library package's own helpers beside linked.h, for its files only.
#ifndef LUMBRA_LIBRARY_INGEST_LINKED_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_LINKED_INTERNAL_H_

#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/ingest/linked.h"
#include "library/model/item.h"

namespace lumbra::library {

// Deletes the item's AI runs with the status 'failed'. Failures: "forget
// failed runs <id>".
core::Result<void> forgetFailedRuns(Library& lib, const core::Context& ctx,
                                    std::string_view id);

// Sets or clears the item's missing mark under the library's lock (no
// sidecar holds it) and announces "items" with the id. Failures: "missing".
core::Result<void> markMissing(Library& lib, const core::Context& ctx,
                               std::string_view id, bool missing);

// Reads the linked file at path again for the item: its fingerprint, size
// and time; the content counts as changed unless the fingerprints name the
// same content and the size is unchanged, and only then is it hashed anew.
// One change stores path, name, fingerprint, size, time, missing 0 and
// updated_at, and on a content change the hash with thumbnails, metadata
// and AI state to be made again (all AI runs deleted; otherwise only the
// failed ones when the path moved or the item was missing). Returns whether
// the content changed. Failures: the system's, "refresh <id>".
core::Result<bool> refreshLinked(Library& lib, const core::Context& ctx,
                                 std::string_view id, std::string_view path);

// The check of a linked item whose file is at its path (CheckLinkedNear's
// first case, without forgetting the waits). A file that cannot be examined
// is the system's error.
core::Result<LinkCheck> checkInPlace(Library& lib, const core::Context& ctx,
                                     const Item& item, LinkCheck* partial);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_LINKED_INTERNAL_H_
