// Rotation of points, shared by the board model's geometry.
#ifndef LUMBRA_BOARDS_BOXES_INTERNAL_H_
#define LUMBRA_BOARDS_BOXES_INTERNAL_H_

#include "boards/geometry.h"

namespace lumbra::boards::internal {

// (x, y) turned clockwise by deg degrees about (cx, cy); unchanged for 0.
Pos turn(double x, double y, double cx, double cy, double deg);

}  // namespace lumbra::boards::internal

#endif  // LUMBRA_BOARDS_BOXES_INTERNAL_H_
