#include "boards/tree.h"

#include "boards/tree_internal.h"

#include <unordered_map>

namespace lumbra::boards {
namespace {

// True when pred holds for the node or one of its ancestors.
template <typename Pred>
bool AnyUp(const Nodes& nodes, const BoardNode& node, Pred pred) {
  const BoardNode* cur = &node;
  for (size_t step = 0; step <= nodes.size(); ++step) {
    if (pred(*cur)) return true;
    if (cur->ParentID.empty()) return false;
    int p = Index(nodes, cur->ParentID);
    if (p < 0) return false;
    cur = &nodes[p];
  }
  return false;
}

}  // namespace

namespace internal {

bool isContainer(const BoardNode& node) { return node.Kind == library::kNodeGroup; }

bool shown(const Nodes& nodes, const BoardNode& node) {
  return !AnyUp(nodes, node, [](const BoardNode& n) { return n.Hidden; });
}

bool locked(const Nodes& nodes, const BoardNode& node) {
  return AnyUp(nodes, node, [](const BoardNode& n) { return n.Locked; });
}

}  // namespace internal

Nodes Clone(const Nodes& nodes) { return nodes; }

int Index(const Nodes& nodes, std::string_view id) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].ID == id) return static_cast<int>(i);
  }
  return -1;
}

std::string Top(const Nodes& nodes, std::string_view id) {
  int i = Index(nodes, id);
  if (i < 0) return std::string(id);
  for (size_t step = 0; step < nodes.size(); ++step) {
    const std::string& parent = nodes[i].ParentID;
    if (parent.empty()) break;
    int p = Index(nodes, parent);
    if (p < 0) break;
    i = p;
  }
  return nodes[i].ID;
}

std::vector<std::string> Tops(const Nodes& nodes) {
  IDSet ids;
  for (const BoardNode& n : nodes) ids.insert(n.ID);
  std::vector<std::string> out;
  for (const BoardNode& n : nodes) {
    if (n.ParentID.empty() || !ids.contains(n.ParentID)) out.push_back(n.ID);
  }
  return out;
}

IDSet Under(const Nodes& nodes, const std::vector<std::string>& ids) {
  // Grown through an index of the nodes by parent id: the same set as
  // passes over the list until one adds nothing, in one pass.
  std::unordered_map<std::string_view, std::vector<std::string_view>> members;
  for (const BoardNode& n : nodes) {
    if (!n.ParentID.empty()) members[n.ParentID].push_back(n.ID);
  }
  IDSet set(ids.begin(), ids.end());
  std::vector<std::string_view> todo(set.begin(), set.end());
  while (!todo.empty()) {
    std::string_view id = todo.back();
    todo.pop_back();
    auto it = members.find(id);
    if (it == members.end()) continue;
    for (std::string_view m : it->second) {
      auto [at, added] = set.emplace(m);
      if (added) todo.push_back(*at);
    }
  }
  return set;
}

bool Shown(const Nodes& nodes, int i) {
  if (i < 0 || static_cast<size_t>(i) >= nodes.size()) return false;
  return internal::shown(nodes, nodes[i]);
}

}  // namespace lumbra::boards
