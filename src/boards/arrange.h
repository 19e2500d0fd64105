// Arranging nodes: aligning, distributing, tidying into a grid, flowing into
// a row, a column or a grid, laying out boxes in rows, making item nodes for
// library items, and putting new nodes into free space. A node's box here is
// Bounds of its id (a group with its members, rotation counted) and moving
// it is Move (a group's members follow).
#ifndef LUMBRA_BOARDS_ARRANGE_H_
#define LUMBRA_BOARDS_ARRANGE_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "boards/geometry.h"
#include "boards/tree.h"
#include "library/model/item.h"

namespace lumbra::boards {

// The modes of Align; any other value moves nothing.
inline constexpr int kAlignLeft = 0;
inline constexpr int kAlignCentre = 1;
inline constexpr int kAlignRight = 2;
inline constexpr int kAlignTop = 3;
inline constexpr int kAlignMiddle = 4;
inline constexpr int kAlignBottom = 5;

// A width and a height; only their ratio matters to Rows.
using Extent = std::pair<double, double>;

// Moves each node of ids so that its box lines up with the box of them all
// on the side or centre line that mode names, then tidies the list. Fewer
// than two ids leave the list untouched.
void Align(Nodes& nodes, const std::vector<std::string>& ids, int mode);

// Spreads the nodes of ids along one axis (vertical: downwards) with equal
// gaps between them, the outermost keeping their outer edges, then tidies
// the list. Fewer than three ids leave the list untouched.
void Distribute(Nodes& nodes, const std::vector<std::string>& ids,
                bool vertical);

// Puts the nodes of ids, in reading order, into a grid of ⌈√n⌉ columns of
// cells as large as the largest box, gap apart, each centred in its cell,
// from the top-left corner of their joint box, then tidies the list. Fewer
// than two ids leave the list untouched.
void TidyGrid(Nodes& nodes, const std::vector<std::string>& ids, double gap);

// Lays the nodes of ids out from (x, y) in the order of ids: a grid of
// columns (⌈√n⌉ when below 1) when that is below n and not 1, one column
// when it is 1, else one row; then tidies the list. Returns the box the
// placed nodes cover joined with {x, y, 0, 0}.
Rect Flow(Nodes& nodes, const std::vector<std::string>& ids, int columns,
          double x, double y, double gap);

// One box per size, in order, each row_height tall and as wide as its
// ratio asks (a square for a height of 0), in rows from (x, y) that wrap so
// that the whole block comes near the width-to-height ratio aspect (1.6
// when not above 0).
std::vector<Rect> Rows(const std::vector<Extent>& sizes, double x, double y,
                       double row_height, double gap, double aspect);

// The top-left corner for a w by h box near the wanted centre (cx, cy)
// whose box, grown by gap/2 on every side, overlaps none of occupied: the
// wanted corner when free, else the nearest free corner on the first of 24
// square rings of steps around it, else right of everything by twice the
// gap, at the top of all occupied boxes.
Pos Place(const std::vector<Rect>& occupied, double w, double h, double cx,
          double cy, double gap);

// New item nodes for items, in their order, each with an id from new_id and
// the item's name in its props, in Rows from (x, y) with the row height
// (240 when not above 0), the gap and the aspect 1.6.
Nodes ItemNodes(const std::vector<library::Item>& items,
                const std::function<std::string()>& new_id, double x, double y,
                double row_height, double gap);

// Moves the added nodes as one block to where Place puts it among the
// visible existing nodes that are not groups, around (cx, cy), with gap.
void Placed(const Nodes& existing, Nodes& added, double cx, double cy,
            double gap);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_ARRANGE_H_
