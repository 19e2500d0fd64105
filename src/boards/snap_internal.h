// The gaps between boxes that snapping matches.
#ifndef LUMBRA_BOARDS_SNAP_INTERNAL_H_
#define LUMBRA_BOARDS_SNAP_INTERNAL_H_

#include <vector>

#include "boards/geometry.h"

namespace lumbra::boards::internal {

// The gaps present between the boxes along x (or y), ascending, duplicates
// kept: for each box, the distance from its end to the start of the nearest
// box that faces it (their spans across the axis overlap, not only touch)
// and starts at or after its end, when that distance is finite and above 0.
std::vector<double> gaps(const std::vector<Rect>& others, bool along_y);

}  // namespace lumbra::boards::internal

#endif  // LUMBRA_BOARDS_SNAP_INTERNAL_H_
