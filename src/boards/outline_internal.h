// Fitting points into a box, shared by the outlines and their tests.
#ifndef LUMBRA_BOARDS_OUTLINE_INTERNAL_H_
#define LUMBRA_BOARDS_OUTLINE_INTERNAL_H_

#include <vector>

#include "boards/ink.h"

namespace lumbra::boards::internal {

// The points scaled and moved, each axis on its own, so that their bounding
// box fills the box (x, y, w, h); widths become 0. An axis on which all
// points agree is taken as 1e-9 long, so they land on the box's near edge.
std::vector<Point> fitPoints(const std::vector<Point>& points, double x,
                             double y, double w, double h);

}  // namespace lumbra::boards::internal

#endif  // LUMBRA_BOARDS_OUTLINE_INTERNAL_H_
