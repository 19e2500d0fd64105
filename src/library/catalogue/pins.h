// Items pinned to the top of the views, and the order of the pinned ones:
// a pin is the item's pinned_at time, so the largest comes first.
#ifndef LUMBRA_LIBRARY_CATALOGUE_PINS_H_
#define LUMBRA_LIBRARY_CATALOGUE_PINS_H_

#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::library {

class Library;

// Pins (the library clock's time, the same for all) or unpins (0) the
// items; ids without a row change nothing. Failures: "pin".
core::Result<void> PinItems(Library& lib, const core::Context& ctx,
                            const std::vector<std::string>& ids, bool pin);

// Puts the pinned items among the ids in that order, first on top: the i-th
// gets top - i, top being the larger of their largest pin time and the
// number of ids; unpinned items stay unpinned, and nothing is written when
// none is pinned. Failures: "pin order".
core::Result<void> OrderPinned(Library& lib, const core::Context& ctx,
                               const std::vector<std::string>& ids);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_PINS_H_
