// The pieces of the ink operations that tests and the hit test reach.
#ifndef LUMBRA_BOARDS_INK_INTERNAL_H_
#define LUMBRA_BOARDS_INK_INTERNAL_H_

#include <vector>

#include "boards/ink.h"

namespace lumbra::boards::internal {

// Two passes of a 1-2-1 filter over the inner points.
std::vector<Point> smooth(const std::vector<Point>& points);

// The distance from (px, py) to the segment from (ax, ay) to (bx, by).
double segDist(double px, double py, double ax, double ay, double bx, double by);

// The uniform Catmull-Rom point between p1 and p2 at t; the width linear.
Point catmull(const Point& p0, const Point& p1, const Point& p2, const Point& p3, double t);

}  // namespace lumbra::boards::internal

#endif  // LUMBRA_BOARDS_INK_INTERNAL_H_
