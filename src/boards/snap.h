// Snapping a moving box to the other boxes of a board: its edges and centre
// lines align with theirs, and its gap to a neighbour takes the size of a
// gap already present between other boxes, or centres it between two
// neighbours. Boxes are plain rectangles; which ones count as the others is
// the caller's choice.
#ifndef LUMBRA_BOARDS_SNAP_H_
#define LUMBRA_BOARDS_SNAP_H_

#include <vector>

#include "boards/geometry.h"

namespace lumbra::boards {

// One alignment line to draw.
struct Guide {
  bool Vertical =
      false;  // a vertical line at x = At, else a horizontal one at y = At
  double At = 0;
  double From = 0;  // the extent along the line, covering the moving box and
  double To = 0;    // every box aligned on it

  bool operator==(const Guide&) const = default;
};

// One equal-gap mark.
struct Spacing {
  bool Vertical =
      false;     // a gap along y (boxes above each other), else along x
  double A = 0;  // the gap's two ends along that axis
  double B = 0;
  double At = 0;  // where across the axis the mark is drawn

  bool operator==(const Spacing&) const = default;
};

// What a snap found.
struct Snap {
  double DX = 0;  // the correction to add to the drag offset; 0 on an axis
  double DY = 0;  // where nothing snapped
  std::vector<Guide> Guides;
  std::vector<boards::Spacing> Spacing;

  bool operator==(const Snap&) const = default;
};

// Coordinates closer than this count as aligned, gaps closer as equal.
inline constexpr double kSnapEqual = 0.01;

// Snaps the moving box's left, centre and right x and its top, centre and
// bottom y to those of the others within distance (inclusive), and its gaps
// to the gaps present between the others; the guides and the equal-gap
// marks are those of the box once corrected.
Snap SnapMove(const std::vector<Rect>& others, const Rect& moving,
              double distance);

// Snaps only the given x and y values (the edges a resize moves) to those
// of the others within distance, without gaps; the guides are those of the
// values and the moving box once corrected.
Snap SnapEdges(const std::vector<Rect>& others, const std::vector<double>& xs,
               const std::vector<double>& ys, const Rect& moving,
               double distance);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_SNAP_H_
