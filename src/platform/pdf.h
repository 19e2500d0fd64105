// PDF documents through poppler: the facts of a document without drawing it,
// and its pages drawn one at a time into RGBA rasters.
#ifndef LUMBRA_PLATFORM_PDF_H_
#define LUMBRA_PLATFORM_PDF_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"

namespace lumbra::platform {

// What ReadPDF tells of a document.
struct PDFInfo {
  int64_t Pages = 0;       // page count
  double Width = 0;        // first page as shown (rotation applied), points
  double Height = 0;
  bool Encrypted = false;  // locked: it cannot be read without a password
};

// The page count, the first page's shown size (its crop box, turned by its
// /Rotate) and the lock state of the PDF at path. A PDF locked with a
// password is no error: Encrypted is true, Pages its page count as far as the
// file's unencrypted structure tells it (0 when it does not), and the size 0.
// Errors: "bad path" for an empty path, "not a PDF: <path>".
core::Result<PDFInfo> ReadPDF(const std::string& path);

// One drawn page: 8-bit R, G, B, A samples, alpha premultiplied, rows of
// 4 × Width bytes, top row first. Opaque white where the page draws nothing.
struct PageRaster {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pix;
};

// Receives each drawn page with its number (from 1); answers false to stop.
using PageFunc = std::function<bool(int page, PageRaster raster)>;

// The largest page raster PDFPages makes, in pixels.
inline constexpr int64_t kMaxPageRasterPixels = 268435456;

// Draws pages first..last (first below 1 starts at 1; last past the document
// ends at its last page) of the PDF at path, one after another, each scaled
// so that its longer shown side is longest_side pixels (halves rounded away
// from zero, at least 1 × 1), and hands each to fn on the calling thread; fn
// answering false ends the run without error. Errors: "bad path", "not a
// PDF: <path>", "the PDF is locked with a password" (before any page),
// "empty page" for a page without area, "CGBitmapContextCreate failed" for a
// raster above kMaxPageRasterPixels (refused before allocating it). Pages
// handed over before a failure stay delivered.
core::Result<void> PDFPages(const std::string& path, int longest_side,
                            int first, int last, const PageFunc& fn);

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_PDF_H_
