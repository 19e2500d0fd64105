// Resizing a box by its eight handles, and scaling nodes from one box into
// another. Handles are numbered 0-7 clockwise from the top-left corner: 0
// top-left, 1 top middle, 2 top-right, 3 right middle, 4 bottom-right, 5
// bottom middle, 6 bottom-left, 7 left middle.
#ifndef LUMBRA_BOARDS_RESIZE_H_
#define LUMBRA_BOARDS_RESIZE_H_

#include <string>
#include <vector>

#include "boards/geometry.h"
#include "boards/tree.h"

namespace lumbra::boards {

// The smallest size a resize leaves along each direction it moves.
inline constexpr double kMinResize = 4;

// The point of the handle on r; r's centre for a number outside 0-7.
Pos HandlePoint(int handle, const Rect& r);

// The coordinates of the edges of r that the handle moves.
struct MovingEdges {
  std::vector<double>
      X;  // vertical edges: the left (r.X) first, then the right
  std::vector<double>
      Y;  // horizontal edges: the top (r.Y) first, then the bottom
};
MovingEdges Edges(int handle, const Rect& r);

// The box start becomes when the handle is dragged by (dx, dy): never
// smaller than kMinResize along a moved direction, the other edges in
// place. With keep_aspect (and a start of positive size) the box keeps
// start's ratio: a corner handle keeps the opposite corner, a side handle
// keeps the box centred on the middle line across that side. The start
// itself for a handle outside 0-7.
Rect Resize(int handle, bool keep_aspect, const Rect& start, double dx,
            double dy);

// Scales the nodes of ids and their descendants in source from the box
// from into the box to, writing the results into the nodes of target with
// the same ids (the last source node of an id counts): the boxes stretch
// (never below 1 across), and lines, shapes and texts have their widths,
// radii and font sizes scaled by the smaller factor. Rotation and every
// other field of target stay. Nothing changes when from has no width or
// height.
void Scale(Nodes& target, const Nodes& source,
           const std::vector<std::string>& ids, const Rect& from,
           const Rect& to);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_RESIZE_H_
