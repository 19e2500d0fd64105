// Pruning the versions tools made: after a tool run only that tool's newest
// versions of the item are kept and the older files go to the Trash. A
// version the user once made the item's file (kept), the item's current
// file, its first file ("original") and linked files are never pruned.
#ifndef LUMBRA_LIBRARY_INGEST_PRUNE_H_
#define LUMBRA_LIBRARY_INGEST_PRUNE_H_

#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/ingest/replace.h"
#include "library/model/version.h"

namespace lumbra::library {

class Library;

// Keeps the `keep` newest versions the tool made of the item and moves the
// files of its older ones to the Trash with trash, then removes their rows
// in one change; returns the rows removed. Nothing happens when keep is 0
// or less, the tool is empty or trash is empty. While their files are on
// their way the versions cannot be made the item's file (SetPrimary fails
// with ErrVersionPruning()), and another pass leaves them alone. A file the
// Trash refuses keeps its row (not reported); a file already gone loses its
// row; a cancelled ctx stops before the next file, and the rows of the
// files moved so far are removed all the same. Errors: the reads of the
// item and its versions, before anything moves; the removal's, labelled
// "prune versions".
core::Result<std::vector<Version>> PruneVersions(Library& lib,
                                                 const core::Context& ctx,
                                                 std::string_view id,
                                                 std::string_view tool,
                                                 int keep,
                                                 const TrashFunc& trash);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_PRUNE_H_
