// Ink strokes: pointer samples turned into ink points with widths, thinned,
// boxed, stored as a compact text, placed into a node's box, hit and curved.
#ifndef LUMBRA_BOARDS_INK_H_
#define LUMBRA_BOARDS_INK_H_

#include <string>
#include <string_view>
#include <vector>

#include "boards/geometry.h"
#include "boards/props.h"
#include "core/error.h"

namespace lumbra::boards {

// One pointer sample of a drag.
struct Sample {
  double X = 0;  // board units
  double Y = 0;
  double T = 0;  // seconds since the stroke began
};

// One ink point.
struct Point {
  double X = 0;  // board units
  double Y = 0;
  double W = 0;  // the stroke's width at the point

  bool operator==(const Point&) const = default;
};

// "boards: bad points": a stroke text that ends inside a point, or whose
// values do not fit 64 bits.
extern const core::Error ErrBadPoints;

// The ink points of one drag, smoothed and simplified with tolerance. With
// simulate, fast drawing thins the width down to 0.6 times width and slow
// drawing thickens it up to 1.15 times.
std::vector<Point> Ink(const std::vector<Sample>& samples, bool simulate, double width,
                       double tolerance);

// The points kept by a Ramer-Douglas-Peucker thinning with tolerance, in
// order; a point whose width departs from its span's keeps its place.
std::vector<Point> Simplify(const std::vector<Point>& points, double tolerance);

// A denser list along a Catmull-Rom curve through the points, about one
// point per step.
std::vector<Point> Curve(const std::vector<Point>& points, double step);

// Points and the box around them, each point counting as a square of its
// width; the points are relative to the box's corner.
struct Boxed {
  std::vector<Point> Points;
  Rect Box;  // at least 4 by 4 when there are points
};
Boxed StrokeBox(const std::vector<Point>& points);

// The stroke text of points: unpadded standard base64 of zigzag varint
// differences of the coordinates and widths in twentieths of a unit.
std::string EncodePoints(const std::vector<Point>& points);

// The points of a stroke text; the base64 error for a text that is not
// unpadded standard base64, ErrBadPoints for a truncated or overlong record.
core::Result<std::vector<Point>> DecodePoints(std::string_view text);

// The stored points placed into the box (x, y, w, h), stretched from the
// props' BW, BH to w, h when both are above 0.
std::vector<Point> StrokeAt(const std::vector<Point>& points, double x, double y, double w,
                            double h, const Props& props);

// True when (x, y) lies within tolerance of the stroke's outline.
bool NearStroke(const std::vector<Point>& points, double x, double y, double tolerance);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_INK_H_
