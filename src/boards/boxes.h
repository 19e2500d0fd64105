// Node boxes, rotation and hit tests. A node's own box is {X, Y, W, H}
// before rotation; Rotation turns it clockwise, in degrees, about its centre.
// A tolerance widens a hit test by that many board units.
#ifndef LUMBRA_BOARDS_BOXES_H_
#define LUMBRA_BOARDS_BOXES_H_

#include <array>
#include <string>
#include <vector>

#include "boards/geometry.h"
#include "boards/tree.h"

namespace lumbra::boards {

// The corners of the node's box, turned: top-left, top-right, bottom-right,
// bottom-left.
std::array<Pos, 4> Corners(const BoardNode& node);

// The axis-aligned box around the turned box; the own box when unrotated.
Rect Box(const BoardNode& node);

// The point in the node's own, unturned frame.
Pos Local(const BoardNode& node, double x, double y);

// True when the point lies on the node: on a frame's border band or title
// band, near a line's segment or a stroke's ink, or in any other node's box.
bool On(const BoardNode& node, double x, double y, double tolerance);

// The angle of a rotation handle of r dragged to the point: 0 straight
// above r's centre, 90 to its right, in (-180, 180].
double Turn(const Rect& r, double x, double y);

// The box around the nodes of ids and all their descendants (hidden and
// locked ones too; unfitted groups, with no size, left out); the zero Rect
// when none counts.
Rect Bounds(const Nodes& nodes, const std::vector<std::string>& ids);

// Bounds of every top-level node.
Rect All(const Nodes& nodes);

// The id of the outermost ancestor of the topmost visible, unlocked node
// under the point, or "" when none is.
std::string Hit(const Nodes& nodes, double x, double y, double tolerance);

// The ids of the visible, unlocked top-level nodes whose box (a group's
// Bounds) meets r, edges included, in list order.
std::vector<std::string> InRect(const Nodes& nodes, const Rect& r);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_BOXES_H_
