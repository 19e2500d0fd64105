#include "boards/resize.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "boards/props.h"

namespace lumbra::boards {
namespace {

// Whether the handle moves the left, the top, the right and the bottom edge.
struct HandleMoves {
  bool left = false;
  bool top = false;
  bool right = false;
  bool bottom = false;
};

HandleMoves MovesOf(int handle) {
  switch (handle) {
    case 0:
      return {.left = true, .top = true};
    case 1:
      return {.top = true};
    case 2:
      return {.top = true, .right = true};
    case 3:
      return {.right = true};
    case 4:
      return {.right = true, .bottom = true};
    case 5:
      return {.bottom = true};
    case 6:
      return {.left = true, .bottom = true};
    case 7:
      return {.left = true};
    default:
      return {};
  }
}

}  // namespace

Pos HandlePoint(int handle, const Rect& r) {
  switch (handle) {
    case 0:
      return {r.X, r.Y};
    case 1:
      return {r.CX(), r.Y};
    case 2:
      return {r.Right(), r.Y};
    case 3:
      return {r.Right(), r.CY()};
    case 4:
      return {r.Right(), r.Bottom()};
    case 5:
      return {r.CX(), r.Bottom()};
    case 6:
      return {r.X, r.Bottom()};
    case 7:
      return {r.X, r.CY()};
    default:
      return {r.CX(), r.CY()};
  }
}

MovingEdges Edges(int handle, const Rect& r) {
  HandleMoves m = MovesOf(handle);
  MovingEdges out;
  if (m.left) out.X.push_back(r.X);
  if (m.right) out.X.push_back(r.Right());
  if (m.top) out.Y.push_back(r.Y);
  if (m.bottom) out.Y.push_back(r.Bottom());
  return out;
}

Rect Resize(int handle, bool keep_aspect, const Rect& start, double dx,
            double dy) {
  HandleMoves m = MovesOf(handle);
  double right = start.Right();
  double bottom = start.Bottom();
  double x = m.left ? std::min(start.X + dx, right - kMinResize) : start.X;
  if (m.right) right = std::max(right + dx, x + kMinResize);
  double y = m.top ? std::min(start.Y + dy, bottom - kMinResize) : start.Y;
  if (m.bottom) bottom = std::max(bottom + dy, y + kMinResize);
  double w = right - x;
  double h = bottom - y;
  if (!keep_aspect || !(start.W > 0) || !(start.H > 0)) return {x, y, w, h};

  const double ratio = start.W / start.H;
  const bool vertical = m.left || m.right;
  const bool horizontal = m.top || m.bottom;
  if (vertical && horizontal) {
    if (std::abs(h / start.H - 1) > std::abs(w / start.W - 1)) {
      w = ratio * h;
    } else {
      h = w / ratio;
      w = ratio * h;
    }
    if (m.left) x = right - w;
    if (m.top) y = bottom - h;
  } else if (vertical) {
    h = w / ratio;
    y = start.CY() - h / 2;
  } else if (horizontal) {
    w = ratio * h;
    x = start.CX() - w / 2;
  }
  return {x, y, w, h};
}

void Scale(Nodes& target, const Nodes& source,
           const std::vector<std::string>& ids, const Rect& from,
           const Rect& to) {
  if (!(from.W > 0) || !(from.H > 0)) return;
  const IDSet scaled = Under(source, ids);
  std::unordered_map<std::string_view, const BoardNode*> last;
  for (const BoardNode& n : source) {
    if (scaled.contains(n.ID)) last[n.ID] = &n;
  }
  const double sx = to.W / from.W;
  const double sy = to.H / from.H;
  const double s = std::min(sx, sy);
  for (BoardNode& n : target) {
    auto it = last.find(n.ID);
    if (it == last.end()) continue;
    const BoardNode& o = *it->second;
    n.X = to.X + sx * (o.X - from.X);
    n.Y = to.Y + sy * (o.Y - from.Y);
    n.W = std::max(1.0, sx * o.W);
    n.H = std::max(1.0, sy * o.H);
    if (o.Kind == library::kNodeLine || o.Kind == library::kNodeText ||
        o.Kind == library::kNodeShape) {
      n.Props = s > 0 ? PropsOf(o).Scaled(o.Kind, sx, sy).Raw() : o.Props;
    }
  }
}

}  // namespace lumbra::boards
