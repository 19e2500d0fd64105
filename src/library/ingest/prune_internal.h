// The library package's own helpers beside prune.h: the two steps a pruning
// pass shares with the removal of every other version of every item.
#ifndef LUMBRA_LIBRARY_INGEST_PRUNE_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_PRUNE_INTERNAL_H_

#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/ingest/replace.h"
#include "library/model/version.h"

namespace lumbra::library {

class Library;

// A version picked to go: its item, the row as it was read and its file.
struct Doomed {
  std::string ItemID;
  library::Version Version;
  std::string Path;
};

// Says whether a version may go.
using VersionFilter = std::function<bool(const Version&)>;

// Not the item's file, not kept, managed and not the "original".
bool removable(const Version& v);

// Of the picked versions, those no other pass holds, now held by this one.
// Call with the library's mutex held (inside a change).
std::vector<Doomed> markPruning(const Library& lib,
                                const std::vector<Doomed>& picked);

// Moves the files of the marked versions to the Trash, in order, stopping
// before the next one when ctx is cancelled (a file already gone counts as
// moved; one the Trash refuses is skipped), then in one change, whatever
// becomes of ctx, deletes the row of each moved version that still passes
// the filter (items gone meanwhile skipped) and rewrites the sidecars of
// the items that lost rows. The marks are removed on every way out. Returns
// the rows deleted; ctx's error when nothing moved; the change's, labelled
// "prune versions".
core::Result<std::vector<Version>> trashPicked(Library& lib,
                                               const core::Context& ctx,
                                               const std::vector<Doomed>& marked,
                                               const TrashFunc& trash,
                                               const VersionFilter& filter);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_PRUNE_INTERNAL_H_
