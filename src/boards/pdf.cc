#include "boards/pdf.h"

#include "boards/outline.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "boards/pdf_internal.h"
#include "imgfit/fit.h"

namespace lumbra::boards {

namespace {

using internal::pdfContent;
using internal::pdfWriter;
using internal::put;

// Pictures are asked for no larger than this on their longer side.
constexpr double kMaxSide = 4096;
// Pixels per board unit of item pictures, and of pictures of text-like nodes
// (whose letters need more).
constexpr double kItemPixels = 2;
constexpr double kTextPixels = 4;
// The content stream is deflated only above this size.
constexpr size_t kCompressAbove = 65536;

int SideFor(const Rect& r, double per_unit) {
  return static_cast<int>(std::min(kMaxSide, std::ceil(per_unit * std::max(r.W, r.H))));
}

// Kinds drawn from a picture that the caller's Raster makes.
bool Rastered(const BoardNode& n) {
  return n.Kind == library::kNodeNote || n.Kind == library::kNodeText ||
         n.Kind == library::kNodeSticker;
}

// The picture of a source, or nothing when it fails or gives none.
std::optional<imgfit::RGBA> Usable(core::Result<imgfit::RGBA> got) {
  if (!got.has_value() || !got->Valid()) return std::nullopt;
  return std::move(*got);
}

// What the page draws, with the pictures it names.
struct PageOut {
  pdfContent content;
  pdfWriter writer;
  std::vector<std::pair<std::string, int>> pictures;  // name, object number

  // Stretches the picture over the node's box r, upright: fitted within
  // side pixels, it becomes an image object named after plan position i.
  core::Result<void> Place(imgfit::RGBA pic, int side, size_t i, const Rect& r) {
    auto fitted = imgfit::Fit(std::move(pic), side, imgfit::Scaler::kCatmullRom);
    if (!fitted) return core::Fail(fitted.error());
    auto obj = writer.image(*fitted);
    if (!obj) return core::Fail(obj.error());
    std::string name = "Im" + std::to_string(i);
    put(content.buf, "q %3 0 0 %3 0 %3 cm /", {r.W, -r.H, r.H});
    content.buf += name + " Do Q\n";
    pictures.emplace_back(std::move(name), *obj);
    return {};
  }

  // The node's drawing between its "q" and "Q".
  core::Result<void> Draw(const Part& part, size_t i, const Source& source,
                          const ExportOptions& opts) {
    const BoardNode& n = part.Node;
    const Rect& r = part.R;
    if (n.Kind == library::kNodeItem) {
      const int side = SideFor(r, kItemPixels);
      std::optional<imgfit::RGBA> pic;
      if (source) pic = Usable(source(n.ItemID, side));
      if (pic) return Place(std::move(*pic), side, i, r);
      put(content.buf, "0.69 0.69 0.69 rg 0 0 %3 %3 re f\n", {r.W, r.H});
    } else if (Rastered(n)) {
      const int side = SideFor(r, kTextPixels);
      std::optional<imgfit::RGBA> pic;
      if (opts.Raster) pic = Usable(opts.Raster(n, side));
      if (pic) return Place(std::move(*pic), side, i, r);
    } else {
      content.vector(n, r);
    }
    return {};
  }
};

}  // namespace

core::Result<void> WritePDF(const Sink& sink, const Nodes& nodes, const Source& source,
                            const ExportOptions& opts, const ShapeGeometry& geometry) {
  const PagePlan plan = Plan(nodes, opts);
  // A page of no area (a margin of 0 around nodes of no height) is no page.
  if (plan.Parts.empty() || !(plan.W > 0) || !(plan.H > 0)) return core::Fail(errNothing);

  PageOut page;
  page.content.light = opts.InkLight;
  page.content.geometry = &geometry;
  page.writer.reserve(4);
  std::string& buf = page.content.buf;
  buf.reserve(plan.Parts.size() * 256);  // about what a vector node takes
  if (opts.Background) {
    // 16-bit components premultiplied by the alpha: a translucent colour
    // darkens, as over a black page.
    const Color& c = *opts.Background;
    auto comp = [&](uint8_t v) { return (v * 257u * c.A / 255u) / 65535.0; };
    put(buf, "%4 %4 %4 rg 0 0 %3 %3 re f\n", {comp(c.R), comp(c.G), comp(c.B), plan.W, plan.H});
  }
  // y grows downwards from the page's top-left corner, as on the board.
  put(buf, "1 0 0 -1 0 %3 cm\n", {plan.H});
  for (size_t i = 0; i < plan.Parts.size(); ++i) {
    const Part& part = plan.Parts[i];
    if (!(part.R.W > 0) || !(part.R.H > 0)) continue;
    page.content.begin(part.Node, part.R);
    if (auto drawn = page.Draw(part, i, source, opts); !drawn) return drawn;
    buf += "Q\n";
  }

  std::string res = "<< /XObject <<";
  for (const auto& [name, obj] : page.pictures) res += " /" + name + " " + std::to_string(obj) + " 0 R";
  res += " >>";
  page.content.resources(res);
  res += " >>";

  pdfWriter& w = page.writer;
  w.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string page_obj = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
  put(page_obj, "%3 %3", {plan.W, plan.H});
  page_obj += "] /Resources " + res + " /Contents 4 0 R >>";
  w.set(3, std::move(page_obj));
  auto contents = internal::stream("", buf, buf.size() > kCompressAbove);
  if (!contents) return core::Fail(contents.error());
  w.set(4, std::move(*contents));
  return sink(w.finish());
}

ShapeGeometry BoardGeometry() {
  ShapeGeometry g;
  g.Outline = [](std::string_view kind, double x, double y, double w, double h) {
    return Outline(kind, x, y, w, h);
  };
  g.Dashes = [](double x1, double y1, double x2, double y2, double width) {
    std::vector<std::array<double, 4>> out;
    for (const Dash& d : Dashes(x1, y1, x2, y2, width)) {
      out.push_back({d.X1, d.Y1, d.X2, d.Y2});
    }
    return out;
  };
  return g;
}

core::Result<void> WritePDF(const Sink& sink, const Nodes& nodes, const Source& source,
                            const ExportOptions& opts) {
  return WritePDF(sink, nodes, source, opts, BoardGeometry());
}

}  // namespace lumbra::boards
