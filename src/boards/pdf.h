// PDF export: a board, or a chosen part of it, as a one-page PDF 1.4 file
// written by a small writer of our own. One board unit is one point; lines,
// shapes and ink become vector paths, item pictures and pictures of notes,
// texts and stickers image objects.
#ifndef LUMBRA_BOARDS_PDF_H_
#define LUMBRA_BOARDS_PDF_H_

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "boards/export.h"
#include "boards/ink.h"
#include "boards/tree.h"
#include "core/error.h"

namespace lumbra::boards {

// Where the finished file goes, in one call with all its bytes.
using Sink = std::function<core::Result<void>(std::string_view bytes)>;

// The shape geometry the writer draws with: the board model's Outline and
// Dashes.
struct ShapeGeometry {
  // The closed polygon of a "star" or "bubble" shape in the box x, y, w, h;
  // no points for the other kinds.
  std::function<std::vector<Point>(std::string_view kind, double x, double y, double w,
                                   double h)>
      Outline;
  // The dashes {x1, y1, x2, y2} of a dashed line of that width, from its
  // start; none for a line of no length.
  std::function<std::vector<std::array<double, 4>>(double x1, double y1, double x2, double y2,
                                                   double width)>
      Dashes;
};

// Writes the plan of nodes under opts (its IDs, Margin and Area; Scale plays
// no part) as a one-page PDF file to sink, in one write. Item pictures come
// from source, pictures of notes, texts and stickers from opts.Raster; an
// item whose picture cannot be had is drawn as a grey box, a note without a
// picture is left empty. errNothing, with nothing written, when the plan is
// empty or its page has no area; the error of a picture that cannot be
// encoded, with nothing written; else the sink's own error.
core::Result<void> WritePDF(const Sink& sink, const Nodes& nodes, const Source& source,
                            const ExportOptions& opts, const ShapeGeometry& geometry);

// The board model's own outlines and dashes (outline.h).
ShapeGeometry BoardGeometry();

// WritePDF with the board model's own outlines and dashes.
core::Result<void> WritePDF(const Sink& sink, const Nodes& nodes, const Source& source,
                            const ExportOptions& opts);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_PDF_H_
