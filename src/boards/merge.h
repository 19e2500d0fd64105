// The three-way merge of node lists: an edit made elsewhere (base to theirs)
// folded into the node list of an open editor (mine) without losing either
// side's changes. Nodes are matched by ID and merged field group by field
// group: geometry, parent, lock, visibility, props and item.
#ifndef LUMBRA_BOARDS_MERGE_H_
#define LUMBRA_BOARDS_MERGE_H_

#include "boards/tree.h"

namespace lumbra::boards {

// The merged list, in one stacking order with Z 0, 1, 2, ...; the inputs
// stay as they are. A node deleted on either side is gone; one added on
// either side is kept (mine's when both added the same id); where both
// changed a group of fields, mine's values win. When theirs restacked the
// nodes common to base, their order leads and what only mine holds is
// slotted in after its nearest earlier neighbour in mine; otherwise mine's
// order leads and theirs' additions follow their neighbours in theirs.
Nodes Merge3(const Nodes& base, const Nodes& theirs, const Nodes& mine);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_MERGE_H_
