#include "boards/lines.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "boards/boxes.h"
#include "boards/boxes_internal.h"
#include "boards/tree_internal.h"

namespace lumbra::boards {
namespace {

using internal::turn;

// Node lookup by id for one routing pass: the later of two equal ids wins,
// and a lookup sees the node as the list holds it at that moment.
class Finder {
 public:
  explicit Finder(const Nodes& nodes) : nodes_(nodes) {
    for (size_t i = 0; i < nodes.size(); ++i) at_[nodes[i].ID] = i;
  }
  const BoardNode* Find(std::string_view id) const {
    auto it = at_.find(id);
    return it == at_.end() ? nullptr : &nodes_[it->second];
  }
  std::optional<size_t> Position(std::string_view id) const {
    auto it = at_.find(id);
    if (it == at_.end()) return std::nullopt;
    return it->second;
  }

 private:
  const Nodes& nodes_;
  // Routing changes the lines' boxes and props, never an id.
  std::unordered_map<std::string_view, size_t> at_;
};

bool routeLine(BoardNode& line, const Finder& find) {
  Props p = PropsOf(line);
  if (!p.Bound()) return false;
  auto ends = LineEnds(line, p);
  std::optional<BoardNode> bound[2];  // copies: routing changes the list
  std::optional<End>* sides[2] = {&p.From, &p.To};
  for (int e = 0; e < 2; ++e) {
    std::optional<End>& end = *sides[e];
    if (!end) continue;
    const BoardNode* n = find.Find(end->Node);
    if (n != nullptr && Bindable(n->Kind) && n->ID != line.ID) {
      bound[e] = *n;
    } else {
      end.reset();
    }
  }
  Pos aim[2];
  for (int e = 0; e < 2; ++e) {
    if (!bound[e]) {
      aim[e] = ends[e];
    } else if (!(*sides[e])->Side.empty()) {
      aim[e] = SidePoint(*bound[e], (*sides[e])->Side);
    } else {
      aim[e] = Middle(*bound[e]);
    }
  }
  Pos fin[2];
  for (int e = 0; e < 2; ++e) {
    if (bound[e] && (*sides[e])->Side.empty()) {
      fin[e] = EdgeToward(*bound[e], aim[1 - e].X, aim[1 - e].Y);
    } else {
      fin[e] = aim[e];
    }
  }
  BoardNode before = line;
  PlaceLine(line, fin[0].X, fin[0].Y, fin[1].X, fin[1].Y, p);
  return line.X != before.X || line.Y != before.Y || line.W != before.W ||
         line.H != before.H || line.Rotation != before.Rotation || line.Props != before.Props;
}

bool IsLine(const BoardNode& n) { return n.Kind == library::kNodeLine; }

// The node shows and can be found at (x, y) as a place for a line end.
bool Takes(const Nodes& nodes, const BoardNode& n, std::string_view line_id, double x,
           double y, double t) {
  if (n.ID == line_id || !Bindable(n.Kind)) return false;
  Pos l = Local(n, x, y);
  return Rect{n.X, n.Y, n.W, n.H}.Inset(t).Contains(l.X, l.Y) && internal::shown(nodes, n);
}

// The position of the topmost node below `below` that takes the end, or -1.
int Search(const Nodes& nodes, size_t below, std::string_view line_id, double x, double y,
           double t) {
  for (size_t i = below; i-- > 0;) {
    if (Takes(nodes, nodes[i], line_id, x, y, t)) return static_cast<int>(i);
  }
  return -1;
}

// inner lies wholly in outer, edges included.
bool within(const Rect& inner, const Rect& outer) {
  return outer.X <= inner.X && inner.Right() <= outer.Right() && outer.Y <= inner.Y &&
         inner.Bottom() <= outer.Bottom();
}

}  // namespace

bool ValidSide(std::string_view side) {
  return side.empty() || side == "top" || side == "right" || side == "bottom" ||
         side == "left";
}

bool Bindable(std::string_view kind) {
  return kind == library::kNodeNote || kind == library::kNodeItem ||
         kind == library::kNodeText || kind == library::kNodeShape ||
         kind == library::kNodeSticker;
}

Pos Middle(const BoardNode& n) { return {n.X + n.W / 2, n.Y + n.H / 2}; }

Pos SidePoint(const BoardNode& n, std::string_view side) {
  Pos c = Middle(n);
  Pos p = c;
  if (side == "top") {
    p = {c.X, n.Y};
  } else if (side == "right") {
    p = {n.X + n.W, c.Y};
  } else if (side == "bottom") {
    p = {c.X, n.Y + n.H};
  } else if (side == "left") {
    p = {n.X, c.Y};
  } else {
    return c;
  }
  return turn(p.X, p.Y, c.X, c.Y, n.Rotation);
}

Pos EdgeToward(const BoardNode& n, double x, double y) {
  Pos c = Middle(n);
  Pos l = Local(n, x, y);
  double u = l.X - c.X, v = l.Y - c.Y;
  double a = n.W / 2, b = n.H / 2;
  if ((u == 0 && v == 0) || !(a > 0) || !(b > 0)) return c;
  double k;
  std::string shape = n.Kind == library::kNodeShape ? PropsOf(n).Shape : "";
  if (shape == "diamond") {
    k = 1 / (std::abs(u) / a + std::abs(v) / b);
  } else if (shape == "ellipse") {
    k = 1 / std::sqrt((u / a) * (u / a) + (v / b) * (v / b));
  } else if (u == 0) {
    k = b / std::abs(v);
  } else if (v == 0) {
    k = a / std::abs(u);
  } else {
    k = std::min(a / std::abs(u), b / std::abs(v));
  }
  return turn(c.X + k * u, c.Y + k * v, c.X, c.Y, n.Rotation);
}

std::array<Pos, 2> LineEnds(const BoardNode& n, const Props& p) {
  Pos c = Middle(n);
  return {turn(n.X + n.W * p.Ends[0], n.Y + n.H * p.Ends[1], c.X, c.Y, n.Rotation),
          turn(n.X + n.W * p.Ends[2], n.Y + n.H * p.Ends[3], c.X, c.Y, n.Rotation)};
}

void PlaceLine(BoardNode& line, double x1, double y1, double x2, double y2, Props& props) {
  line.X = std::min(x1, x2);
  line.Y = std::min(y1, y2);
  line.W = std::max(std::abs(x2 - x1), 1.0);
  line.H = std::max(std::abs(y2 - y1), 1.0);
  auto frac = [](double v) { return std::clamp(v, 0.0, 1.0); };
  props.Ends = {frac((x1 - line.X) / line.W), frac((y1 - line.Y) / line.H),
                frac((x2 - line.X) / line.W), frac((y2 - line.Y) / line.H)};
  line.Rotation = 0;
  line.Props = props.Raw();
}

bool RouteLine(BoardNode& line, const Nodes& nodes) { return routeLine(line, Finder(nodes)); }

void Route(Nodes& nodes) {
  Finder find(nodes);
  for (BoardNode& n : nodes) {
    if (IsLine(n) && !n.Props.empty()) routeLine(n, find);
  }
}

void RouteOnly(Nodes& nodes, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  Finder find(nodes);
  for (const std::string& id : ids) {
    auto i = find.Position(id);
    if (i && IsLine(nodes[*i])) routeLine(nodes[*i], find);
  }
}

std::vector<std::string> Linked(const Nodes& nodes, const std::vector<std::string>& ids) {
  IDSet set = Under(nodes, ids);
  std::vector<std::string> out;
  for (const BoardNode& n : nodes) {
    if (!IsLine(n)) continue;
    Props p = PropsOf(n);
    if (!p.Bound()) continue;
    if (set.contains(n.ID) || (p.From && set.contains(p.From->Node)) ||
        (p.To && set.contains(p.To->Node))) {
      out.push_back(n.ID);
    }
  }
  return out;
}

void Detach(Nodes& nodes, const std::vector<std::string>& ids) {
  IDSet set = Under(nodes, ids);
  for (BoardNode& n : nodes) {
    if (!IsLine(n) || !set.contains(n.ID)) continue;
    Props p = PropsOf(n);
    bool changed = false;
    for (std::optional<End>* end : {&p.From, &p.To}) {
      if (*end && !set.contains((*end)->Node)) {
        end->reset();
        changed = true;
      }
    }
    if (changed) n.Props = p.Raw();
  }
}

std::vector<Connection> Connections(const Nodes& nodes) {
  std::vector<Connection> out;
  for (const BoardNode& n : nodes) {
    if (!IsLine(n)) continue;
    Props p = PropsOf(n);
    if (!p.Bound()) continue;
    Connection c{.Line = n.ID};
    if (p.From) {
      c.From = p.From->Node;
      c.FromSide = p.From->Side;
    }
    if (p.To) {
      c.To = p.To->Node;
      c.ToSide = p.To->Side;
    }
    out.push_back(std::move(c));
  }
  return out;
}

Anchored Anchor(const BoardNode& node, double px, double py, double qx, double qy, double d) {
  for (const char* side : {"top", "right", "bottom", "left"}) {
    Pos s = SidePoint(node, side);
    if (std::hypot(s.X - px, s.Y - py) <= d) return {side, s};
  }
  return {"", EdgeToward(node, qx, qy)};
}

std::string BindTarget(const Nodes& nodes, std::string_view line_id, double x, double y,
                       double t) {
  int found = Search(nodes, nodes.size(), line_id, x, y, t);
  if (found < 0) return "";
  const BoardNode& hit = nodes[found];
  if (hit.Kind != library::kNodeText) return hit.ID;
  // A line dropped on a label binds to the shape or note under the label.
  int below = Search(nodes, static_cast<size_t>(found), line_id, x, y, t);
  if (below >= 0) {
    const BoardNode& under = nodes[below];
    bool holder = under.Kind == library::kNodeShape || under.Kind == library::kNodeNote;
    if (holder && within(Box(hit), Box(under))) return under.ID;
  }
  return hit.ID;
}

std::vector<std::string> Arrangeable(const Nodes& nodes, const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    int i = Index(nodes, id);
    if (i >= 0 && IsLine(nodes[i]) && PropsOf(nodes[i]).Bound()) continue;
    out.push_back(id);
  }
  return out;
}

}  // namespace lumbra::boards
