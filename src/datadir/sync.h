// Bringing a copy of a data folder up to date with the original, for the
// last step of a move.
#ifndef LUMBRA_DATADIR_SYNC_H_
#define LUMBRA_DATADIR_SYNC_H_

#include <string_view>

#include "core/error.h"
#include "datadir/skip.h"

namespace lumbra::datadir {

// Makes target hold what source holds, leaving out what skip names (and
// everything in a skipped folder): missing folders are made (0755); a regular
// file is copied with CopyVerified unless target has one of the same size and
// modification time; links and other kinds are not copied. The first failure
// of the walk or a copy is returned. Then every file of target (not a folder,
// not skipped) whose counterpart in source is gone is removed; failures of
// that pass are ignored.
core::Result<void> SyncTree(std::string_view source, std::string_view target,
                            const SkipFunc& skip);

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_SYNC_H_
