// The export plan shared by every exporter of a board (the PDF page, pictures
// for the editor and for agents): which nodes are drawn, in which order,
// where each lands on the output page, and how large the page is.
#ifndef LUMBRA_BOARDS_EXPORT_H_
#define LUMBRA_BOARDS_EXPORT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/geometry.h"
#include "boards/tree.h"
#include "core/error.h"
#include "imgfit/picture.h"

namespace lumbra::boards {

// "boards: nothing to export": what every exporter returns for an empty plan.
// Callers recognise this one value with Is, also inside a wrapping error.
extern const core::Error errNothing;

// A colour with straight (not premultiplied) 8-bit components.
struct Color {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 255;

  bool operator==(const Color&) const = default;
};

// Draws one node as a picture whose longer side is about the given number of
// pixels. An empty picture stands for none.
using RasterFunc = std::function<core::Result<imgfit::RGBA>(const BoardNode& node, int side)>;

// The picture of a library item, its longer side about the given number of
// pixels; the exporter's one way to item pictures. An empty picture stands
// for none.
using Source = std::function<core::Result<imgfit::RGBA>(std::string_view item_id, int side)>;

struct ExportOptions {
  // The nodes to export; empty for the whole board (every top-level node).
  std::vector<std::string> IDs;
  // Output pixels per board unit of picture exports (the PDF export draws
  // one board unit as one point).
  double Scale = 0;
  // The page's colour; without it the page is left unpainted.
  std::optional<Color> Background;
  // Free board units around the content on every side; not with an Area.
  double Margin = 0;
  // Draws the nodes an exporter does not draw itself (notes, texts and
  // stickers in the PDF export).
  RasterFunc Raster;
  // The default dark ink colour is drawn light (for dark backgrounds).
  bool InkLight = false;
  // When its width or height is above 0: the page is exactly this part of
  // the board, and only the nodes touching it are drawn.
  Rect Area;
};

// One planned node: the node as stored, and its own unrotated box moved
// into page coordinates (the page's top-left corner at 0, 0). The exporter
// applies the node's rotation.
struct Part {
  BoardNode Node;
  Rect R;
};

// What Plan answers: the parts in node-list order (bottom of the stack
// first) and the page's size. No parts (and a 0 by 0 page) means nothing to
// export.
struct PagePlan {
  std::vector<Part> Parts;
  double W = 0;
  double H = 0;
};

// The plan of the chosen nodes with their members: every visible node that
// is neither a group nor a frame, on a page around their turned boxes grown
// by the margin, or on the area's page when at least one of them touches it.
PagePlan Plan(const Nodes& nodes, const ExportOptions& opts);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_EXPORT_H_
