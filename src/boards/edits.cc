#include "boards/edits.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "boards/boxes.h"
#include "boards/edits_internal.h"
#include "boards/lines.h"
#include "boards/tree_internal.h"
#include "library/boards/board_store.h"

namespace lumbra::boards {

namespace internal {

std::vector<Unit> units(const Nodes& nodes) {
  const size_t n = nodes.size();
  std::unordered_map<std::string_view, size_t> first;
  for (size_t i = n; i-- > 0;) first[nodes[i].ID] = i;
  auto parent = [&](size_t i) -> std::optional<size_t> {
    if (nodes[i].ParentID.empty()) return std::nullopt;
    auto it = first.find(nodes[i].ParentID);
    if (it == first.end()) return std::nullopt;
    return it->second;
  };
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<size_t> root(n, kNone);
  for (size_t i = 0; i < n; ++i) {
    size_t cur = i;
    size_t found = kNone;
    for (size_t step = 0; step <= n; ++step) {
      if (root[cur] != kNone) {
        found = root[cur];
        break;
      }
      auto p = parent(cur);
      if (!p) {
        found = cur;
        break;
      }
      cur = *p;
    }
    // Parent links that loop reach no top-level node: the node stands alone.
    root[i] = found == kNone ? i : found;
  }
  std::vector<Unit> out;
  std::vector<size_t> unit_of(n, kNone);
  for (size_t i = 0; i < n; ++i) {
    if (root[i] == i) {
      unit_of[i] = out.size();
      out.push_back({nodes[i].ID, {}, 0});
    }
  }
  for (size_t i = 0; i < n; ++i) {
    // Every root is its own root, so its unit exists.
    size_t u = unit_of[root[i]];
    if (root[i] == i) out[u].TopAt = out[u].List.size();
    out[u].List.push_back(nodes[i]);
  }
  return out;
}

Nodes flatten(const std::vector<Unit>& units) {
  Nodes out;
  for (const Unit& u : units) out.insert(out.end(), u.List.begin(), u.List.end());
  return out;
}

}  // namespace internal

using internal::Unit;

namespace {

IDSet TopsOf(const Nodes& nodes, const std::vector<std::string>& ids) {
  IDSet out;
  for (const std::string& id : ids) out.insert(Top(nodes, id));
  return out;
}

// Deletes the groups without members, until none is left: dropping one may
// empty the group that held it.
void DropEmptyGroups(Nodes& nodes) {
  for (;;) {
    IDSet parents;
    for (const BoardNode& n : nodes) {
      if (!n.ParentID.empty()) parents.insert(n.ParentID);
    }
    auto empty = [&](const BoardNode& n) {
      return internal::isContainer(n) && !parents.contains(n.ID);
    };
    auto end = std::remove_if(nodes.begin(), nodes.end(), empty);
    if (end == nodes.end()) break;
    nodes.erase(end, nodes.end());
  }
}

// Sets each group's box to Bounds of its members.
void FitGroups(Nodes& nodes) {
  // Inner groups are fitted before the groups that hold them, so that an
  // outer box never counts an inner box that is about to change.
  std::unordered_map<std::string_view, size_t> first;
  for (size_t i = nodes.size(); i-- > 0;) first[nodes[i].ID] = i;
  std::vector<std::pair<size_t, size_t>> groups;  // depth, position
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!internal::isContainer(nodes[i])) continue;
    size_t depth = 0;
    for (size_t cur = i; depth < nodes.size(); ++depth) {
      auto it = first.find(nodes[cur].ParentID);
      if (nodes[cur].ParentID.empty() || it == first.end()) break;
      cur = it->second;
    }
    groups.push_back({depth, i});
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // Each group's box is Bounds of its members, grown through one index of
  // the members by parent id rather than a pass over the list per group.
  std::unordered_map<std::string_view, std::vector<size_t>> members;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].ParentID.empty()) members[nodes[i].ParentID].push_back(i);
  }
  std::vector<char> seen(nodes.size(), 0);
  std::vector<size_t> taken;
  for (const auto& [depth, g] : groups) {
    // The nodes of the group's descendant set, the group itself left out
    // unless a member names it again through a loop of parent ids.
    taken.clear();
    std::vector<std::string_view> todo = {nodes[g].ID};
    while (!todo.empty()) {
      auto it = members.find(todo.back());
      todo.pop_back();
      if (it == members.end()) continue;
      for (size_t m : it->second) {
        if (seen[m]) continue;
        seen[m] = 1;
        taken.push_back(m);
        todo.push_back(nodes[m].ID);
      }
    }
    // Union is independent of the order in which the boxes join.
    Rect box;
    for (size_t m : taken) {
      seen[m] = 0;
      const BoardNode& n = nodes[m];
      if (internal::isContainer(n) && n.W == 0 && n.H == 0) continue;
      box = box.Union(Box(n));
    }
    box.Set(nodes[g]);
  }
}

}  // namespace

IDSet Move(Nodes& nodes, const std::vector<std::string>& ids, double dx, double dy) {
  IDSet moved = Under(nodes, ids);
  for (BoardNode& n : nodes) {
    if (moved.contains(n.ID)) {
      n.X += dx;
      n.Y += dy;
    }
  }
  return moved;
}

Nodes Restack(const Nodes& nodes, const std::vector<std::string>& ids, int mode) {
  IDSet chosen_ids = TopsOf(nodes, ids);
  std::vector<Unit> us = internal::units(nodes);
  std::vector<char> chosen;
  for (const Unit& u : us) chosen.push_back(chosen_ids.contains(u.Top) ? 1 : 0);
  const size_t n = us.size();
  if (mode == kToFront || mode == kToBack) {
    std::vector<Unit> picked, others;
    for (size_t i = 0; i < n; ++i) (chosen[i] ? picked : others).push_back(std::move(us[i]));
    std::vector<Unit>& low = mode == kToFront ? others : picked;
    std::vector<Unit>& high = mode == kToFront ? picked : others;
    low.insert(low.end(), std::make_move_iterator(high.begin()),
               std::make_move_iterator(high.end()));
    return internal::flatten(low);
  }
  if (mode == kForward) {
    for (size_t j = n >= 2 ? n - 1 : 0; j-- > 0;) {
      if (chosen[j] && !chosen[j + 1]) {
        std::swap(us[j], us[j + 1]);
        std::swap(chosen[j], chosen[j + 1]);
      }
    }
  } else if (mode == kBackward) {
    for (size_t j = 1; j < n; ++j) {
      if (chosen[j] && !chosen[j - 1]) {
        std::swap(us[j], us[j - 1]);
        std::swap(chosen[j], chosen[j - 1]);
      }
    }
  }
  return internal::flatten(us);
}

Nodes MoveTo(const Nodes& nodes, const std::string& id, int position) {
  std::string top = Top(nodes, id);
  std::vector<Unit> us = internal::units(nodes);
  int at = -1;
  for (size_t i = 0; i < us.size(); ++i) {
    if (us[i].Top == top) at = static_cast<int>(i);
  }
  if (at < 0) return nodes;
  Unit moving = std::move(us[at]);
  us.erase(us.begin() + at);
  int pos = std::clamp(position, 0, static_cast<int>(us.size()));
  us.insert(us.begin() + pos, std::move(moving));
  return internal::flatten(us);
}

Nodes Remove(const Nodes& nodes, const std::vector<std::string>& ids) {
  IDSet gone = Under(nodes, ids);
  Nodes out;
  out.reserve(nodes.size());
  for (const BoardNode& n : nodes) {
    if (!gone.contains(n.ID)) out.push_back(n);
  }
  Tidy(out);
  return out;
}

Nodes& Tidy(Nodes& nodes) {
  Route(nodes);
  DropEmptyGroups(nodes);
  FitGroups(nodes);
  return nodes;
}

Edited Copy(const Nodes& nodes, const std::vector<std::string>& ids,
            const std::function<std::string()>& new_id, double dx, double dy) {
  IDSet chosen = Under(nodes, ids);
  std::map<std::string, std::string> table;
  for (const BoardNode& n : nodes) {
    if (chosen.contains(n.ID) && !table.contains(n.ID)) table[n.ID] = new_id();
  }
  Edited out{nodes, {}};
  for (const BoardNode& n : nodes) {
    if (!chosen.contains(n.ID)) continue;
    BoardNode c = n;
    c.ID = table[n.ID];
    c.X += dx;
    c.Y += dy;
    if (auto p = table.find(n.ParentID); !n.ParentID.empty() && p != table.end()) {
      c.ParentID = p->second;
    } else {
      c.ParentID.clear();
      out.IDs.push_back(c.ID);
    }
    c.Locked = false;
    c.Props = library::RemapBoardLinks(n.Props, table);
    out.List.push_back(std::move(c));
  }
  return out;
}

Nodes Group(const Nodes& nodes, const std::vector<std::string>& ids,
            const std::string& group_id) {
  IDSet chosen = TopsOf(nodes, ids);
  if (chosen.size() < 2) return nodes;
  std::vector<Unit> us = internal::units(nodes);
  Unit group{group_id, {BoardNode{.ID = group_id, .Kind = std::string(library::kNodeGroup)}}};
  std::vector<Unit> others;
  size_t at = 0;  // the other units below the topmost chosen one
  for (Unit& u : us) {
    if (!chosen.contains(u.Top)) {
      others.push_back(std::move(u));
      continue;
    }
    at = others.size();
    u.List[u.TopAt].ParentID = group_id;
    group.List.insert(group.List.end(), u.List.begin(), u.List.end());
  }
  others.insert(others.begin() + at, std::move(group));
  Nodes out = internal::flatten(others);
  Tidy(out);
  return out;
}

Edited Ungroup(const Nodes& nodes, const std::vector<std::string>& ids) {
  IDSet groups;
  for (const std::string& id : ids) {
    int i = Index(nodes, id);
    if (i >= 0 && internal::isContainer(nodes[i])) groups.insert(id);
  }
  if (groups.empty()) return {nodes, ids};
  Edited out;
  for (const BoardNode& n : nodes) {
    if (internal::isContainer(n) && groups.contains(n.ID)) continue;
    BoardNode c = n;
    if (groups.contains(c.ParentID)) {
      c.ParentID.clear();
      out.IDs.push_back(c.ID);
    }
    out.List.push_back(std::move(c));
  }
  for (const std::string& id : ids) {
    if (!groups.contains(id)) out.IDs.push_back(id);
  }
  return out;
}

}  // namespace lumbra::boards
