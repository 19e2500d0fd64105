// The node comparisons and the per-node merge behind Merge3.
#ifndef LUMBRA_BOARDS_MERGE_INTERNAL_H_
#define LUMBRA_BOARDS_MERGE_INTERNAL_H_

#include <string_view>

#include "boards/tree.h"

namespace lumbra::boards::internal {

// True when two props texts hold the same properties: equal bytes, or equal
// JSON once the white space between tokens is removed (member order counts,
// a text that is no JSON differs). An empty text equals "null", "{}" and
// any other text that is empty once trimmed.
bool sameProps(std::string_view a, std::string_view b);

// True when the nodes are equal in every field but Z, the props compared by
// sameProps.
bool sameNode(const BoardNode& a, const BoardNode& b);

// Mine, with each group of fields that theirs changed against base and mine
// did not taken from theirs.
BoardNode mergeNode(const BoardNode& base, const BoardNode& theirs,
                    const BoardNode& mine);

// True when theirs holds the nodes it shares with base in another order.
bool reordered(const Nodes& base, const Nodes& theirs);

}  // namespace lumbra::boards::internal

#endif  // LUMBRA_BOARDS_MERGE_INTERNAL_H_
