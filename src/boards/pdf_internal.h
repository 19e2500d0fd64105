// The pieces of the PDF writer: the page's content stream and the file's
// objects. Tests reach them here.
#ifndef LUMBRA_BOARDS_PDF_INTERNAL_H_
#define LUMBRA_BOARDS_PDF_INTERNAL_H_

#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/geometry.h"
#include "boards/ink.h"
#include "boards/pdf.h"
#include "core/error.h"
#include "imgfit/picture.h"

namespace lumbra::boards::internal {

// Appends to out the pattern with each "%N" (N a digit) replaced by the
// next value written with N decimals, in the C locale whatever the process's
// locale; a value that is not finite is written as 0.
void put(std::string& out, std::string_view pattern, std::initializer_list<double> values);

// The page's content stream as it is written.
struct pdfContent {
  std::string buf;
  // Opacities used, in hundredths, and their graphics-state names.
  std::map<int, std::string> alphas;
  // The default dark ink colour is drawn light.
  bool light = false;
  // Outlines of stars and bubbles, and dashes.
  const ShapeGeometry* geometry = nullptr;

  // Opens the node's graphics state and moves the origin to its box, turned
  // about the box's centre by its rotation.
  void begin(const BoardNode& node, const Rect& r);
  // The paths of a line, shape or stroke node in its own box r.W by r.H.
  void vector(const BoardNode& node, const Rect& r);
  // The outline of a shape kind in the box, unpainted; false when it has no
  // points.
  bool shape(std::string_view kind, double x, double y, double w, double h, double radius);
  // One stroked open path through the points; a single point shows as a dot.
  void polyline(std::span<const Point> points);
  // The colour of a "#rrggbb" text, with operator "RG" or "rg".
  void rgb(std::string_view color, std::string_view op);
  // Selects the graphics state of an opacity below 1.
  void alpha(double opacity);
  // Appends the graphics-state dictionary, when any opacity was used.
  void resources(std::string& res) const;

 private:
  void line(const BoardNode& node, const Rect& r);
  void shapeNode(const BoardNode& node, const Rect& r);
  void stroke(const BoardNode& node, const Rect& r);
};

// The body of one stream object with the dictionary entries (each beginning
// with a space), the data deflated in the zlib format when compress is set.
core::Result<std::string> stream(std::string_view entries, std::string_view data, bool compress);

// A one-page PDF file being built: object n is objs[n - 1].
struct pdfWriter {
  std::vector<std::string> objs;

  // Adds n objects whose bodies come later.
  void reserve(int n);
  // Gives object n its body.
  void set(int n, std::string body);
  // Appends an object and returns its number.
  int add(std::string body);
  // Adds the picture's object, or its soft mask and colour objects, and
  // returns the number to draw it by; the encoding's error.
  core::Result<int> image(const imgfit::RGBA& pic);
  // The whole file: header, objects, cross-reference table and trailer.
  std::string finish() const;
};

}  // namespace lumbra::boards::internal

#endif  // LUMBRA_BOARDS_PDF_INTERNAL_H_
