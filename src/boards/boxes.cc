#include "boards/boxes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "boards/boxes_internal.h"
#include "boards/ink.h"
#include "boards/ink_internal.h"
#include "boards/props.h"
#include "boards/tree_internal.h"

namespace lumbra::boards {

namespace internal {

Pos turn(double x, double y, double cx, double cy, double deg) {
  if (deg == 0) return {x, y};
  double t = deg * std::numbers::pi / 180;
  double c = std::cos(t), s = std::sin(t);
  return {cx + c * (x - cx) - s * (y - cy), cy + s * (x - cx) + c * (y - cy)};
}

}  // namespace internal

using internal::turn;

std::array<Pos, 4> Corners(const BoardNode& n) {
  double cx = n.X + n.W / 2, cy = n.Y + n.H / 2;
  return {turn(n.X, n.Y, cx, cy, n.Rotation), turn(n.X + n.W, n.Y, cx, cy, n.Rotation),
          turn(n.X + n.W, n.Y + n.H, cx, cy, n.Rotation),
          turn(n.X, n.Y + n.H, cx, cy, n.Rotation)};
}

Rect Box(const BoardNode& n) {
  if (n.Rotation == 0) return {n.X, n.Y, n.W, n.H};
  auto c = Corners(n);
  double left = c[0].X, right = c[0].X, top = c[0].Y, bottom = c[0].Y;
  for (const Pos& p : c) {
    left = std::min(left, p.X);
    right = std::max(right, p.X);
    top = std::min(top, p.Y);
    bottom = std::max(bottom, p.Y);
  }
  return {left, top, right - left, bottom - top};
}

Pos Local(const BoardNode& n, double x, double y) {
  return turn(x, y, n.X + n.W / 2, n.Y + n.H / 2, -n.Rotation);
}

bool On(const BoardNode& n, double x, double y, double t) {
  Pos l = Local(n, x, y);
  Rect own{n.X, n.Y, n.W, n.H};
  if (n.Kind == library::kNodeFrame) {
    bool band = n.X <= l.X && l.X <= n.X + std::min(n.W, 50 * t) && n.Y - 5 * t <= l.Y &&
                l.Y <= n.Y;
    if (band) return true;
    return own.Inset(t).Contains(l.X, l.Y) && !own.Inset(-t).Contains(l.X, l.Y);
  }
  if (!own.Inset(t).Contains(l.X, l.Y)) return false;
  if (n.Kind == library::kNodeLine) {
    Props p = PropsOf(n);
    double ax = n.X + n.W * p.Ends[0], ay = n.Y + n.H * p.Ends[1];
    double bx = n.X + n.W * p.Ends[2], by = n.Y + n.H * p.Ends[3];
    return internal::segDist(l.X, l.Y, ax, ay, bx, by) <= 2 + std::max(p.Width, 1.0) / 2 + t;
  }
  if (n.Kind == library::kNodeStroke) {
    Props p = PropsOf(n);
    auto points = DecodePoints(p.Pts);
    // Ink that cannot be read is hit anywhere in its box.
    if (!points || points->empty()) return true;
    return NearStroke(StrokeAt(*points, n.X, n.Y, n.W, n.H, p), l.X, l.Y, t);
  }
  return true;
}

double Turn(const Rect& r, double x, double y) {
  double a = std::atan2(x - r.CX(), -(y - r.CY())) * 180 / std::numbers::pi;
  return a == -180 ? 180 : a;
}

Rect Bounds(const Nodes& nodes, const std::vector<std::string>& ids) {
  IDSet set = Under(nodes, ids);
  Rect out;
  for (const BoardNode& n : nodes) {
    if (!set.contains(n.ID)) continue;
    if (internal::isContainer(n) && n.W == 0 && n.H == 0) continue;
    out = out.Union(Box(n));
  }
  return out;
}

Rect All(const Nodes& nodes) { return Bounds(nodes, Tops(nodes)); }

std::string Hit(const Nodes& nodes, double x, double y, double t) {
  for (size_t k = nodes.size(); k-- > 0;) {
    const BoardNode& n = nodes[k];
    if (internal::isContainer(n)) continue;
    double margin = n.Kind == library::kNodeFrame ? 5 * t : t;
    if (!Box(n).Inset(margin).Contains(x, y)) continue;
    if (!internal::shown(nodes, n) || internal::locked(nodes, n)) continue;
    if (!On(n, x, y, t)) continue;
    return Top(nodes, n.ID);
  }
  return "";
}

std::vector<std::string> InRect(const Nodes& nodes, const Rect& r) {
  IDSet ids;
  for (const BoardNode& n : nodes) ids.insert(n.ID);
  std::vector<std::string> out;
  for (const BoardNode& n : nodes) {
    bool top = n.ParentID.empty() || !ids.contains(n.ParentID);
    if (!top || n.Hidden || n.Locked) continue;
    Rect box = internal::isContainer(n) ? Bounds(nodes, {n.ID}) : Box(n);
    if (box.Intersects(r)) out.push_back(n.ID);
  }
  return out;
}

}  // namespace lumbra::boards
