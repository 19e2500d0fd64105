// What interrupted writes leave in a library folder (partial copies,
// temporary files, the folders of a capture that replaced an item's
// attachments, the folders of purged items that could not be removed), and
// the sweep that removes them once they are old enough.
#ifndef LUMBRA_LIBRARY_UPKEEP_LEFTOVERS_H_
#define LUMBRA_LIBRARY_UPKEEP_LEFTOVERS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/library.h"

namespace lumbra::library {

// The age below which the manager's maintenance leaves a leftover alone.
inline constexpr std::chrono::hours kLeftoverAge{1};
// How often the manager's maintenance sweeps one open library.
inline constexpr std::chrono::hours kSweepEvery{24};

// Whether the path (relative to the library folder, "/" separators) is a
// leftover of an interrupted write: its last element begins with
// ".partial-"; or begins with ".", ends with ".tmp" and is at least 6
// characters long; or it is a folder items/<valid id>/ named
// ".attachments-<digits>" or "attachments.old-<digits>".
bool Leftover(std::string_view rel, bool is_dir);

// What a sweep removed, and its failure.
struct SweepResult {
  int64_t Count = 0;  // leftovers removed
  int64_t Bytes = 0;  // the sizes of their files
  std::optional<core::Error> Err;
};

// Removes the leftovers of the library folder whose newest modification
// (over the whole tree for a folder) is at least min_age old by the library
// clock. backup/ is never entered, symbolic links never followed; a
// leftover folder is removed whole. Sweeps of one library run one at a
// time. A leftover that cannot be removed gives "library: sweeping %s: %w"
// (the first such path) after the others were tried; the walk stops when
// the context ends, with its error.
SweepResult SweepLeftovers(Library& lib, const core::Context& ctx,
                           std::chrono::milliseconds min_age);

// Whether a sweep of this open library is due: it was not swept by
// SweepLeftovers since it was opened, or not for kSweepEvery.
bool SweepDue(const LibraryPtr& lib);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_LEFTOVERS_H_
