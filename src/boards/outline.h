// The outlines of shape nodes within their boxes, and straight lines cut
// into dashes. A shape node names its outline in its props' Shape.
#ifndef LUMBRA_BOARDS_OUTLINE_H_
#define LUMBRA_BOARDS_OUTLINE_H_

#include <array>
#include <string_view>
#include <vector>

#include "boards/ink.h"

namespace lumbra::boards {

// The outlines a shape node may name, in the order the editor offers them.
inline constexpr std::string_view kShapeRect = "rect";
inline constexpr std::string_view kShapeRoundRect = "roundrect";
inline constexpr std::string_view kShapeEllipse = "ellipse";
inline constexpr std::string_view kShapeDiamond = "diamond";
inline constexpr std::string_view kShapeTriangle = "triangle";
inline constexpr std::string_view kShapeStar = "star";
inline constexpr std::string_view kShapeBubble = "bubble";
inline constexpr std::array<std::string_view, 7> kShapeKinds = {
    kShapeRect,     kShapeRoundRect, kShapeEllipse, kShapeDiamond,
    kShapeTriangle, kShapeStar,      kShapeBubble};

// The polygon (closed from its last point to its first, every width 0) of
// a "star" (ten points, stretched to touch the four sides of the box) or a
// "bubble" (thirty-one points: a rounded body over the top 80% of the box
// and a tail down to its bottom edge) in the box (x, y, w, h); no points
// for every other kind, which are simple figures drawn from the box.
std::vector<Point> Outline(std::string_view shape, double x, double y, double w,
                           double h);

// One drawn piece of a dashed line.
struct Dash {
  double X1 = 0;
  double Y1 = 0;
  double X2 = 0;
  double Y2 = 0;

  bool operator==(const Dash&) const = default;
};

// The dashes of the line from (x1, y1) to (x2, y2) drawn width wide: dashes
// of max(3 × width, 4) with gaps of max(2.2 × width, 3), from the start, the
// last one cut at the end. None for a line of no length (or of a length or
// width that is not a finite number).
std::vector<Dash> Dashes(double x1, double y1, double x2, double y2,
                         double width);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_OUTLINE_H_
