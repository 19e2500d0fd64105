// A board's node list and its tree. The list is in stacking order, bottom
// first; a node's parent is the node of the list whose ID its ParentID names
// (groups hold their members that way). A node whose ParentID is empty or
// names no node is top-level. Every walk up the tree takes at most as many
// steps as the list has nodes, so a loop of parent ids ends too.
#ifndef LUMBRA_BOARDS_TREE_H_
#define LUMBRA_BOARDS_TREE_H_

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "library/model/board.h"

namespace lumbra::boards {

using library::BoardNode;

// A board's nodes in stacking order, bottom first.
using Nodes = std::vector<BoardNode>;

// A set of node ids.
using IDSet = std::unordered_set<std::string>;

// A copy of the list.
Nodes Clone(const Nodes& nodes);

// The position of the first node with that id, or -1.
int Index(const Nodes& nodes, std::string_view id);

// The id of the outermost ancestor of the node with that id (the node's own
// id when it is top-level); id itself when it names no node.
std::string Top(const Nodes& nodes, std::string_view id);

// The ids of the top-level nodes, in list order.
std::vector<std::string> Tops(const Nodes& nodes);

// The ids with every node that reaches one of them through parent links.
// Ids that name no node stay in the set.
IDSet Under(const Nodes& nodes, const std::vector<std::string>& ids);

// False when the node at position i, or one of its ancestors, is hidden.
bool Shown(const Nodes& nodes, int i);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_TREE_H_
