// The boxes of chosen nodes, taken once before anything moves; shared by
// the arranging operations and the presentation pages.
#ifndef LUMBRA_BOARDS_ARRANGE_INTERNAL_H_
#define LUMBRA_BOARDS_ARRANGE_INTERNAL_H_

#include <string>
#include <vector>

#include "boards/geometry.h"
#include "boards/tree.h"

namespace lumbra::boards::internal {

// One chosen node and its box (Bounds of its id).
struct Piece {
  std::string ID;
  Rect R;
};

// A Piece for each of ids, in their order.
std::vector<Piece> pieces(const Nodes& nodes,
                          const std::vector<std::string>& ids);

}  // namespace lumbra::boards::internal

#endif  // LUMBRA_BOARDS_ARRANGE_INTERNAL_H_
