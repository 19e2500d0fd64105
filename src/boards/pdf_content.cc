// The page's content stream: node transforms, colours, opacities and the
// vector paths of lines, shapes and ink.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

#include "boards/pdf_internal.h"
#include "boards/props.h"

namespace lumbra::boards::internal {

namespace {

// The control points of a quarter ellipse lie this fraction of the radius
// from the arc's ends.
constexpr double kArc = 0.5523;
// ... that is, this fraction of the radius from the corner.
constexpr double kCorner = 1 - kArc;

// The default ink colour, and the one drawn in its place on dark pages.
constexpr std::string_view kDarkInk = "#1c1c1c";
constexpr std::string_view kLightInk = "#ececec";

void Num(std::string& out, double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  // Wide enough for the largest double written in full with 9 decimals.
  char text[400];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
  out.append(text, ec == std::errc() ? end : text);
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Quarter units, halves away from zero: consecutive ink points of one such
// width share a path.
double Quarter(double w) { return 0.25 * std::round(4 * w); }

}  // namespace

void put(std::string& out, std::string_view pattern, std::initializer_list<double> values) {
  const double* next = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
      Num(out, next != values.end() ? *next++ : 0, pattern[++i] - '0');
    } else {
      out += c;
    }
  }
}

void pdfContent::begin(const BoardNode& node, const Rect& r) {
  buf += "q\n";
  const double deg = std::isfinite(node.Rotation) ? node.Rotation : 0;
  if (deg == 0) {
    put(buf, "1 0 0 1 %3 %3 cm\n", {r.X, r.Y});
    return;
  }
  const double a = deg * std::numbers::pi / 180;
  const double cos = std::cos(a), sin = std::sin(a);
  put(buf, "1 0 0 1 %3 %3 cm %5 %5 %5 %5 0 0 cm 1 0 0 1 %3 %3 cm\n",
      {r.CX(), r.CY(), cos, sin, -sin, cos, -r.W / 2, -r.H / 2});
}

void pdfContent::vector(const BoardNode& node, const Rect& r) {
  if (node.Kind == library::kNodeLine) {
    line(node, r);
  } else if (node.Kind == library::kNodeShape) {
    shapeNode(node, r);
  } else if (node.Kind == library::kNodeStroke) {
    stroke(node, r);
  }
}

void pdfContent::rgb(std::string_view color, std::string_view op) {
  if (light && (color.empty() || color == kDarkInk)) color = kLightInk;
  double c[3] = {0.11, 0.11, 0.11};
  if (color.size() == 7 && color[0] == '#') {
    // Read as one hexadecimal number up to the first other character.
    uint32_t v = 0;
    for (char ch : color.substr(1)) {
      if (!IsHex(ch)) break;
      v = v * 16 + HexValue(ch);
    }
    c[0] = ((v >> 16) & 0xff) / 255.0;
    c[1] = ((v >> 8) & 0xff) / 255.0;
    c[2] = (v & 0xff) / 255.0;
  }
  put(buf, "%4 %4 %4 ", {c[0], c[1], c[2]});
  buf += op;
  buf += '\n';
}

void pdfContent::alpha(double opacity) {
  if (!(opacity < 1)) return;
  const int hundredths = static_cast<int>(std::round(opacity * 100));
  auto [at, added] = alphas.try_emplace(hundredths, "GS" + std::to_string(alphas.size()));
  buf += '/';
  buf += at->second;
  buf += " gs\n";
}

void pdfContent::resources(std::string& res) const {
  if (alphas.empty()) return;
  res += " /ExtGState <<";
  for (const auto& [hundredths, name] : alphas) {
    const double v = hundredths / 100.0;
    res += " /" + name;
    put(res, " << /CA %2 /ca %2 >>", {v, v});
  }
  res += " >>";
}

void pdfContent::polyline(std::span<const Point> points) {
  if (points.empty()) return;
  put(buf, "%3 %3 m\n", {points[0].X, points[0].Y});
  for (size_t i = 1; i < points.size(); ++i) put(buf, "%3 %3 l\n", {points[i].X, points[i].Y});
  // A path of one point paints nothing; a short stroke shows the dot.
  if (points.size() == 1) put(buf, "%3 %3 l\n", {points[0].X + 0.01, points[0].Y});
  buf += "S\n";
}

bool pdfContent::shape(std::string_view kind, double x, double y, double w, double h,
                       double radius) {
  const double cx = x + w / 2, cy = y + h / 2;
  if (kind == "star" || kind == "bubble") {
    std::vector<Point> pts;
    if (geometry != nullptr && geometry->Outline) pts = geometry->Outline(kind, x, y, w, h);
    if (pts.empty()) return false;
    put(buf, "%3 %3 m\n", {pts[0].X, pts[0].Y});
    for (size_t i = 1; i < pts.size(); ++i) put(buf, "%3 %3 l\n", {pts[i].X, pts[i].Y});
    buf += "h\n";
  } else if (kind == "diamond") {
    put(buf, "%3 %3 m %3 %3 l %3 %3 l %3 %3 l h\n", {cx, y, x + w, cy, cx, y + h, x, cy});
  } else if (kind == "triangle") {
    put(buf, "%3 %3 m %3 %3 l %3 %3 l h\n", {cx, y, x + w, y + h, x, y + h});
  } else if (kind == "ellipse") {
    const double kx = kArc * w / 2, ky = kArc * h / 2;
    put(buf, "%3 %3 m\n", {x + w, cy});
    put(buf, "%3 %3 %3 %3 %3 %3 c\n", {x + w, cy + ky, cx + kx, y + h, cx, y + h});
    put(buf, "%3 %3 %3 %3 %3 %3 c\n", {cx - kx, y + h, x, cy + ky, x, cy});
    put(buf, "%3 %3 %3 %3 %3 %3 c\n", {x, cy - ky, cx - kx, y, cx, y});
    put(buf, "%3 %3 %3 %3 %3 %3 c h\n", {cx + kx, y, x + w, cy - ky, x + w, cy});
  } else if (radius > 0) {
    // Clockwise on the page from the top edge; each corner a quarter arc.
    const double r = radius, k = kCorner * radius;
    const double right = x + w, bottom = y + h;
    put(buf, "%3 %3 m\n", {x + r, y});
    put(buf, "%3 %3 l\n", {right - r, y});
    put(buf, "%3 %3 %3 %3 %3 %3 c\n", {right - k, y, right, y + k, right, y + r});
    put(buf, "%3 %3 l\n", {right, bottom - r});
    put(buf, "%3 %3 %3 %3 %3 %3 c\n", {right, bottom - k, right - k, bottom, right - r, bottom});
    put(buf, "%3 %3 l\n", {x + r, bottom});
    put(buf, "%3 %3 %3 %3 %3 %3 c\n", {x + k, bottom, x, bottom - k, x, bottom - r});
    put(buf, "%3 %3 l\n", {x, y + r});
    put(buf, "%3 %3 %3 %3 %3 %3 c\n", {x, y + k, x + k, y, x + r, y});
    buf += "h\n";
  } else {
    put(buf, "%3 %3 %3 %3 re\n", {x, y, w, h});
  }
  return true;
}

void pdfContent::line(const BoardNode& node, const Rect& r) {
  const Props p = PropsOf(node);
  alpha(p.Alpha());
  const double x1 = r.W * p.Ends[0], y1 = r.H * p.Ends[1];
  const double x2 = r.W * p.Ends[2], y2 = r.H * p.Ends[3];
  const double w = std::max(p.Width, 0.25);
  const double head = 3 * w + 4;
  const double len = std::hypot(x2 - x1, y2 - y1);
  const double ux = len > 0 ? (x2 - x1) / len : 0, uy = len > 0 ? (y2 - y1) / len : 0;
  // The stroke stops short of a head, so that its end does not blunt the tip.
  double sx = x1, sy = y1, ex = x2, ey = y2;
  if (len > 0 && !p.Arrow.empty()) {
    ex -= ux * 0.6 * head;
    ey -= uy * 0.6 * head;
    if (p.Arrow == "both") {
      sx += ux * 0.6 * head;
      sy += uy * 0.6 * head;
    }
  }
  rgb(p.Color, "RG");
  rgb(p.Color, "rg");
  put(buf, "%3 w 1 J\n", {w});
  if (p.Dash) {
    if (geometry != nullptr && geometry->Dashes) {
      for (const auto& d : geometry->Dashes(sx, sy, ex, ey, w)) {
        put(buf, "%3 %3 m %3 %3 l S\n", {d[0], d[1], d[2], d[3]});
      }
    }
  } else {
    put(buf, "%3 %3 m %3 %3 l S\n", {sx, sy, ex, ey});
  }
  if (len <= 0) return;
  // A filled triangle with its tip on the end, its base head units back.
  auto tip = [&](double tx, double ty, double dx, double dy) {
    const double bx = tx - dx * head, by = ty - dy * head, side = 0.55 * head;
    put(buf, "%3 %3 m %3 %3 l %3 %3 l h f\n",
        {tx, ty, bx - dy * side, by + dx * side, bx + dy * side, by - dx * side});
  };
  if (p.Arrow == "end" || p.Arrow == "both") tip(x2, y2, ux, uy);
  if (p.Arrow == "both") tip(x1, y1, -ux, -uy);
}

void pdfContent::shapeNode(const BoardNode& node, const Rect& r) {
  const Props p = PropsOf(node);
  alpha(p.Alpha());
  // The outline is centred on the figure's edge: inset by half its width,
  // it stays within the node's box.
  const double w = std::max(p.Width, 0.25);
  const double bw = r.W - w, bh = r.H - w;
  const double radius = std::min(p.Radius, std::min(bw, bh) / 2);
  const bool fill = !p.Fill.empty(), outline = !p.Color.empty();
  if (fill) rgb(p.Fill, "rg");
  if (outline) {
    rgb(p.Color, "RG");
    put(buf, "%3 w 1 j\n", {w});
  }
  if (!shape(p.Shape, w / 2, w / 2, bw, bh, radius)) return;
  buf += fill && outline ? "B\n" : fill ? "f\n" : outline ? "S\n" : "n\n";
}

void pdfContent::stroke(const BoardNode& node, const Rect& r) {
  const Props p = PropsOf(node);
  auto stored = DecodePoints(p.Pts);
  if (!stored.has_value() || stored->empty()) return;
  const bool highlighter = p.Tool == "highlighter";
  alpha(highlighter ? p.Alpha() * 0.4 : p.Alpha());
  rgb(p.Color, "RG");
  buf += "1 J 1 j\n";
  const std::vector<Point> pts = Curve(StrokeAt(*stored, 0, 0, r.W, r.H, p), 1);
  if (pts.empty()) return;
  if (highlighter) {
    put(buf, "%3 w\n", {pts[0].W});
    polyline(pts);
    return;
  }
  const std::span<const Point> all(pts);
  for (size_t i = 0; i < pts.size();) {
    const double q = Quarter(pts[i].W);
    size_t j = i + 1;
    while (j < pts.size() && Quarter(pts[j].W) == q) ++j;
    put(buf, "%3 w\n", {std::max(q, 0.25)});
    // One point on either side joins the run to its neighbours.
    const size_t from = i > 0 ? i - 1 : 0, to = std::min(j + 1, pts.size());
    polyline(all.subspan(from, to - from));
    i = j;
  }
}

}  // namespace lumbra::boards::internal
