// Presentation pages: the parts of a board shown one after the other.
// Frames are the authored pages, in the order of their props' Seq; a board
// without frames shows an overview and then its pieces in reading order.
// A node is visible when neither it nor any ancestor is hidden.
#ifndef LUMBRA_BOARDS_PAGES_H_
#define LUMBRA_BOARDS_PAGES_H_

#include <string>
#include <string_view>
#include <vector>

#include "boards/geometry.h"
#include "boards/tree.h"

namespace lumbra::boards {

// One page.
struct Page {
  Rect R;             // the part of the board it shows
  std::string Name;   // the frame's name; "" for other pages
  std::string Frame;  // the frame's id; "" for other pages

  bool operator==(const Page&) const = default;
};

// True for the kinds that annotate content rather than being content:
// line, note, text, shape, stroke and sticker.
bool IsAnnotation(std::string_view kind);

// The visible frames, sorted stably by Seq (smaller first).
Nodes Frames(const Nodes& nodes);

// The Seq for a new frame: one more than the largest Seq among the visible
// frames, or than 0 when that is larger.
double NextSeq(const Nodes& nodes);

// The pages in presentation order: the box of the visible top-level
// content outside frames (when it has a size), then either every visible
// frame (its turned box, name and id) or, without frames, each piece of
// content in reading order; an annotation lying for at least half its area
// on one piece of content is part of that piece's page.
std::vector<Page> Pages(const Nodes& nodes);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_PAGES_H_
