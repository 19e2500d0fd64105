// The units of a node list, and the rewrite of line bindings for copies.
#ifndef LUMBRA_BOARDS_EDITS_INTERNAL_H_
#define LUMBRA_BOARDS_EDITS_INTERNAL_H_

#include <string>
#include <vector>

#include "boards/tree.h"

namespace lumbra::boards::internal {

// One unit: its top-level node and its nodes in list order.
struct Unit {
  std::string Top;  // the top-level node's id
  Nodes List;
  size_t TopAt = 0;  // the top-level node's place in List
};

// The list cut into units, in the list order of their top-level nodes.
// Every node lands in exactly one unit: a node whose parent links loop
// without reaching a top-level node makes a unit of its own.
std::vector<Unit> units(const Nodes& nodes);

// The units joined back into one list.
Nodes flatten(const std::vector<Unit>& units);

}  // namespace lumbra::boards::internal

#endif  // LUMBRA_BOARDS_EDITS_INTERNAL_H_
