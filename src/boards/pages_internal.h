// The steps of Pages for a board without frames.
#ifndef LUMBRA_BOARDS_PAGES_INTERNAL_H_
#define LUMBRA_BOARDS_PAGES_INTERNAL_H_

#include <string>
#include <vector>

#include "boards/tree.h"

namespace lumbra::boards::internal {

// The ids that become pages of their own, in their order: every node of a
// content kind, and every annotation that does not lie for at least half
// of its area on the box of one of those.
std::vector<std::string> pageUnits(const Nodes& nodes,
                                   const std::vector<std::string>& ids);

// The ids grouped into rows, top row first, each row left to right. Taken
// by their vertical centres, a box joins the row above when their heights
// overlap by at least half of the smaller one.
std::vector<std::vector<std::string>> readingRows(
    const Nodes& nodes, const std::vector<std::string>& ids);

}  // namespace lumbra::boards::internal

#endif  // LUMBRA_BOARDS_PAGES_INTERNAL_H_
