#include "boards/outline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "boards/outline_internal.h"

namespace lumbra::boards {

namespace internal {

std::vector<Point> fitPoints(const std::vector<Point>& points, double x,
                             double y, double w, double h) {
  std::vector<Point> out;
  if (points.empty()) return out;
  auto [min_x, max_x] = std::minmax_element(
      points.begin(), points.end(),
      [](const Point& a, const Point& b) { return a.X < b.X; });
  auto [min_y, max_y] = std::minmax_element(
      points.begin(), points.end(),
      [](const Point& a, const Point& b) { return a.Y < b.Y; });
  const double left = min_x->X;
  const double top = min_y->Y;
  const double width = std::max(max_x->X - left, 1e-9);
  const double height = std::max(max_y->Y - top, 1e-9);
  out.reserve(points.size());
  for (const Point& p : points) {
    out.push_back(
        {x + (p.X - left) * w / width, y + (p.Y - top) * h / height, 0});
  }
  return out;
}

}  // namespace internal

namespace {

constexpr double kDegree = std::numbers::pi / 180;

// Ten points around the origin, tips on the unit circle and inner corners
// at 0.45, the first tip straight up.
std::vector<Point> Star() {
  std::vector<Point> out;
  for (int j = 0; j < 10; ++j) {
    const double angle = (36.0 * j - 90) * kDegree;
    const double radius = j % 2 == 0 ? 1 : 0.45;
    out.push_back({radius * std::cos(angle), radius * std::sin(angle), 0});
  }
  return out;
}

// Seven points of a quarter turn (clockwise on the screen) of radius r
// around (ax, ay), from the angle a0 in degrees.
void Arc(std::vector<Point>& out, double ax, double ay, double r, double a0) {
  for (int i = 0; i <= 6; ++i) {
    const double a = (a0 + 15.0 * i) * kDegree;
    out.push_back({ax + r * std::cos(a), ay + r * std::sin(a), 0});
  }
}

// The speech bubble in the box: the body over the top 80% with rounded
// corners, the tail from its bottom edge down to the box's bottom, left of
// the middle.
std::vector<Point> Bubble(double x, double y, double w, double h) {
  const double bottom = y + 0.8 * h;
  const double rb = 0.22 * std::min(w, 0.8 * h);
  std::vector<Point> out;
  out.reserve(31);
  Arc(out, x + rb, y + rb, rb, 180);
  Arc(out, x + w - rb, y + rb, rb, -90);
  Arc(out, x + w - rb, bottom - rb, rb, 0);
  out.push_back({x + 0.42 * w, bottom, 0});
  out.push_back({x + 0.16 * w, y + h, 0});
  out.push_back({x + 0.24 * w, bottom, 0});
  Arc(out, x + rb, bottom - rb, rb, 90);
  return out;
}

}  // namespace

std::vector<Point> Outline(std::string_view shape, double x, double y, double w,
                           double h) {
  if (shape == kShapeStar) return internal::fitPoints(Star(), x, y, w, h);
  if (shape == kShapeBubble) return Bubble(x, y, w, h);
  return {};
}

std::vector<Dash> Dashes(double x1, double y1, double x2, double y2,
                         double width) {
  std::vector<Dash> out;
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double length = std::hypot(dx, dy);
  const double dash = std::max(3 * width, 4.0);
  const double period = dash + std::max(2.2 * width, 3.0);
  // A length or width that is no finite number would never end the walk.
  if (!(length > 0) || !std::isfinite(length) || !std::isfinite(period))
    return out;
  auto at = [&](double t) {
    const double f = t / length;
    return Pos{x1 + dx * f, y1 + dy * f};
  };
  // Each beginning is a multiple of the period, so long lines gather no
  // rounding from repeated sums.
  for (double k = 0;; ++k) {
    const double begin = k * period;
    if (!(begin < length)) break;
    const Pos a = at(begin);
    const Pos b = at(std::min(begin + dash, length));
    out.push_back({a.X, a.Y, b.X, b.Y});
  }
  return out;
}

}  // namespace lumbra::boards
