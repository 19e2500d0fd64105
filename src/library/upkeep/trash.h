// The library's Trash: items moved there keep everything and only carry the
// time they were trashed (items.deleted_at); purges take items out of the
// database and their folders and thumbnails off the disk for good.
#ifndef LUMBRA_LIBRARY_UPKEEP_TRASH_H_
#define LUMBRA_LIBRARY_UPKEEP_TRASH_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::library {

class Library;

// How long an item stays in the Trash when the settings say nothing.
inline constexpr std::chrono::hours kTrashKeep{24 * 30};

// What a purge did: the number of items taken out of the database, and its
// failure. Count may be above 0 with a failure: the rows are gone but some
// item folders could not be removed.
struct PurgeResult {
  int64_t Count = 0;
  std::optional<core::Error> Err;
};

// Moves the items to the Trash: deleted_at and updated_at become now, for
// the items not there already (an item trashed twice keeps its first time).
// Every given id gets its item.json written again. Failure: "trash: %w".
core::Result<void> Trash(Library& lib, const core::Context& ctx,
                         const std::vector<std::string>& ids);

// Takes the items out of the Trash (deleted_at cleared, updated_at now; an
// item not in it only gets the new updated_at). Failure: "restore: %w".
core::Result<void> Restore(Library& lib, const core::Context& ctx,
                           const std::vector<std::string>& ids);

// Purges every item in the Trash.
PurgeResult EmptyTrash(Library& lib, const core::Context& ctx);

// Purges the items trashed longer ago than 30 days.
PurgeResult PurgeTrash(Library& lib, const core::Context& ctx);

// Purges the items trashed longer ago than age (by the library clock); an age
// of 0 or less purges nothing.
PurgeResult PurgeTrashOlder(Library& lib, const core::Context& ctx,
                            std::chrono::milliseconds age);

// Purges the given items whether they are in the Trash or not. Every id is
// checked first: one that is no valid id fails with "id %q: %w"
// (core::ErrInvalidRequest) and nothing is purged. No ids: 0.
PurgeResult DeleteItems(Library& lib, const core::Context& ctx,
                        const std::vector<std::string>& ids);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_TRASH_H_
