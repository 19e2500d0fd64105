// One item taking another's place: a saved link whose video was downloaded
// afterwards. The new item receives what the user gave the old one (folders,
// tags, rating, note, board places, stack place, pin) and the old id keeps
// leading to it.
#ifndef LUMBRA_LIBRARY_UPKEEP_SUPERSEDE_H_
#define LUMBRA_LIBRARY_UPKEEP_SUPERSEDE_H_

#include <functional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/boards/board_store.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// Rewrites the sidecar of one board.
using BoardWriter = std::function<core::Result<void>(
    Library& lib, const core::Context& ctx, std::string_view board_id)>;

struct SupersedeOptions {
  // The new item was made just now to take the old one's place; it then
  // also takes the old one's name, dates, archive state, stack place and
  // pin.
  bool Fresh = false;
  // Rewrites the sidecars of the boards that showed the old item: by default
  // the board store's own writer; none written when empty.
  BoardWriter WriteBoard = ::lumbra::library::WriteBoard;
};

// Carries the old item's organisation over to the new one and records the
// replacement (chains kept flat). The old item is not removed. Errors: an
// invalid id; "item %s supersedes itself" (ErrInvalidRequest); either item
// missing (ErrNotFound) or in the Trash ("item %s or %s: in the trash",
// ErrNotFound); the write's, labelled "supersede <old id>"; the first board
// sidecar failure, "library: board %s's sidecar", after the change is made.
core::Result<void> Supersede(Library& lib, const core::Context& ctx,
                             std::string_view old_id, std::string_view new_id,
                             const SupersedeOptions& opts = {});

// The live item that took the place of an id that is gone; "" when none, when
// the id is invalid, or when the id's own item is out of the Trash again.
// Failures: "superseded <id>".
core::Result<std::string> SupersededBy(Library& lib, const core::Context& ctx,
                                       std::string_view id);

// The newest video item saved from the link (archived ones count, those in
// the Trash do not). Failures: "video of a link".
struct VideoFound {
  ::lumbra::library::Item Item;
  bool Found = false;
};
core::Result<VideoFound> VideoOf(Library& lib, const core::Context& ctx,
                                 std::string_view source_url);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_SUPERSEDE_H_
