// Tree tests shared by the board model's operations.
#ifndef LUMBRA_BOARDS_TREE_INTERNAL_H_
#define LUMBRA_BOARDS_TREE_INTERNAL_H_

#include "boards/tree.h"

namespace lumbra::boards::internal {

// True for a group: a node that holds members and is never hit itself.
bool isContainer(const BoardNode& node);

// False when the node or one of its ancestors is hidden.
bool shown(const Nodes& nodes, const BoardNode& node);

// True when the node or one of its ancestors is locked.
bool locked(const Nodes& nodes, const BoardNode& node);

}  // namespace lumbra::boards::internal

#endif  // LUMBRA_BOARDS_TREE_INTERNAL_H_
