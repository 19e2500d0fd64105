#include "boards/export.h"

#include <string_view>
#include <unordered_map>

#include "boards/boxes.h"

namespace lumbra::boards {

const core::Error errNothing = core::Error::Sentinel("boards: nothing to export");

namespace {

// The positions of the nodes by id (the first node of an id, as Index).
using Positions = std::unordered_map<std::string_view, int>;

// False when the node at i or one of its ancestors is hidden. Walks through
// a map of positions, as Shown does through the list: a board's export
// visits every node.
bool Visible(const Nodes& nodes, const Positions& at, int i) {
  for (size_t step = 0; step <= nodes.size(); ++step) {
    const BoardNode& n = nodes[i];
    if (n.Hidden) return false;
    if (n.ParentID.empty()) return true;
    auto p = at.find(n.ParentID);
    if (p == at.end()) return true;
    i = p->second;
  }
  return true;
}

bool Drawable(const BoardNode& n) {
  return n.Kind != library::kNodeGroup && n.Kind != library::kNodeFrame;
}

}  // namespace

PagePlan Plan(const Nodes& nodes, const ExportOptions& opts) {
  Positions at;
  at.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) at.emplace(nodes[i].ID, static_cast<int>(i));

  const IDSet chosen = Under(nodes, opts.IDs.empty() ? Tops(nodes) : opts.IDs);
  std::vector<int> drawn;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const BoardNode& n = nodes[i];
    if (chosen.contains(n.ID) && Drawable(n) && Visible(nodes, at, static_cast<int>(i))) {
      drawn.push_back(static_cast<int>(i));
    }
  }

  const bool area = !opts.Area.Empty();
  Rect content;
  bool any = false;
  for (int i : drawn) {
    const Rect box = Box(nodes[i]);
    if (area) {
      any = any || box.Intersects(opts.Area);
    } else {
      content = content.Union(box);
      any = true;
    }
  }
  if (!any) return {};
  content = area ? opts.Area : content.Inset(opts.Margin);

  PagePlan plan{.W = content.W, .H = content.H};
  for (int i : drawn) {
    const BoardNode& n = nodes[i];
    if (area && !Box(n).Intersects(opts.Area)) continue;
    plan.Parts.push_back({.Node = n, .R = {n.X - content.X, n.Y - content.Y, n.W, n.H}});
  }
  return plan;
}

}  // namespace lumbra::boards
