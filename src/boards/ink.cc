#include "boards/ink.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "boards/base64.h"
#include "boards/ink_internal.h"

namespace lumbra::boards {

const core::Error ErrBadPoints = core::Error::Sentinel("boards: bad points");

namespace internal {

std::vector<Point> smooth(const std::vector<Point>& points) {
  if (points.size() < 3) return points;
  std::vector<Point> prev = points;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Point> next = prev;
    for (size_t j = 1; j + 1 < prev.size(); ++j) {
      const Point& a = prev[j - 1];
      const Point& b = prev[j];
      const Point& c = prev[j + 1];
      next[j] = {0.25 * (a.X + 2 * b.X + c.X), 0.25 * (a.Y + 2 * b.Y + c.Y),
                 0.25 * (a.W + 2 * b.W + c.W)};
    }
    prev = std::move(next);
  }
  return prev;
}

double segDist(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax;
  double dy = by - ay;
  double len2 = dx * dx + dy * dy;
  if (len2 == 0) return std::hypot(px - ax, py - ay);
  double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

Point catmull(const Point& p0, const Point& p1, const Point& p2, const Point& p3, double t) {
  double t2 = t * t;
  double t3 = t2 * t;
  auto axis = [&](double a0, double a1, double a2, double a3) {
    return 0.5 * (2 * a1 + (a2 - a0) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t2 +
                  (3 * a1 - a0 - 3 * a2 + a3) * t3);
  };
  return {axis(p0.X, p1.X, p2.X, p3.X), axis(p0.Y, p1.Y, p2.Y, p3.Y),
          p1.W + (p2.W - p1.W) * t};
}

}  // namespace internal

using internal::segDist;

std::vector<Point> Ink(const std::vector<Sample>& samples, bool simulate, double width,
                       double tolerance) {
  if (samples.empty()) return {};
  std::vector<Point> points;
  points.reserve(samples.size());
  double v = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    Point p{samples[i].X, samples[i].Y, width};
    if (simulate && i > 0) {
      const Sample& a = samples[i - 1];
      const Sample& b = samples[i];
      double dt = std::max(b.T - a.T, 1.0 / 240);
      double speed = std::hypot(b.X - a.X, b.Y - a.Y) / dt / std::max(width, 1.0);
      v = 0.3 * speed + 0.7 * v;
      double factor = std::max(0.6, std::min(1.15, 1.15 - v / 550));
      p.W = factor * width;
    }
    points.push_back(p);
  }
  if (simulate && points.size() >= 2) points[0].W = points[1].W;
  return Simplify(internal::smooth(points), tolerance);
}

std::vector<Point> Simplify(const std::vector<Point>& points, double tolerance) {
  if (points.size() < 3 || !(tolerance > 0)) return points;
  std::vector<bool> keep(points.size(), false);
  keep.front() = keep.back() = true;
  // The spans still to examine; a stack in place of recursion, since long
  // strokes could nest deeply.
  std::vector<std::pair<size_t, size_t>> spans = {{0, points.size() - 1}};
  while (!spans.empty()) {
    auto [a, b] = spans.back();
    spans.pop_back();
    const Point& pa = points[a];
    const Point& pb = points[b];
    double mean = (pa.W + pb.W) / 2;
    double guard = 0.1 * std::max(pa.W, 0.1);
    double best = -1;
    size_t at = a;
    for (size_t i = a + 1; i < b; ++i) {
      const Point& p = points[i];
      double d = segDist(p.X, p.Y, pa.X, pa.Y, pb.X, pb.Y);
      if (std::abs(p.W - mean) > guard) d = std::max(d, 1.01 * tolerance);
      if (d > best) {
        best = d;
        at = i;
      }
    }
    if (at != a && best > tolerance) {
      keep[at] = true;
      spans.push_back({at, b});
      spans.push_back({a, at});
    }
  }
  std::vector<Point> out;
  for (size_t i = 0; i < points.size(); ++i) {
    if (keep[i]) out.push_back(points[i]);
  }
  return out;
}

std::vector<Point> Curve(const std::vector<Point>& points, double step) {
  if (points.size() < 3 || !(step > 0)) return points;
  std::vector<Point> out;
  size_t n = points.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    const Point& p0 = points[i > 0 ? i - 1 : 0];
    const Point& p1 = points[i];
    const Point& p2 = points[i + 1];
    const Point& p3 = points[std::min(i + 2, n - 1)];
    double len = std::hypot(p2.X - p1.X, p2.Y - p1.Y);
    int k = static_cast<int>(std::min(16.0, std::max(1.0, len / step)));
    for (int j = 0; j < k; ++j) {
      out.push_back(internal::catmull(p0, p1, p2, p3, static_cast<double>(j) / k));
    }
  }
  out.push_back(points.back());
  return out;
}

Boxed StrokeBox(const std::vector<Point>& points) {
  if (points.empty()) return {};
  double left = std::numeric_limits<double>::infinity();
  double top = left;
  double right = -left;
  double bottom = -left;
  for (const Point& p : points) {
    left = std::min(left, p.X - p.W / 2);
    top = std::min(top, p.Y - p.W / 2);
    right = std::max(right, p.X + p.W / 2);
    bottom = std::max(bottom, p.Y + p.W / 2);
  }
  Boxed out;
  out.Box = {left, top, std::max(right - left, 4.0), std::max(bottom - top, 4.0)};
  out.Points.reserve(points.size());
  for (const Point& p : points) out.Points.push_back({p.X - left, p.Y - top, p.W});
  return out;
}

namespace {

// Rounded twentieths, held to a range whose differences fit 64 bits, so that
// every encoded text decodes; a value that is not a number counts as 0.
int64_t Units(double v) {
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  double r = std::round(v * 20);
  if (std::isnan(r)) return 0;
  r = std::clamp(r, -kLimit + 1024, kLimit - 1024);
  return static_cast<int64_t>(r);
}

void PutVarint(std::string& out, int64_t n) {
  uint64_t z = (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63);
  while (z >= 0x80) {
    out.push_back(static_cast<char>(z | 0x80));
    z >>= 7;
  }
  out.push_back(static_cast<char>(z));
}

// Reads one zigzag varint at pos; false when the bytes end inside it or it
// is longer than 64 bits.
bool GetVarint(std::string_view in, size_t& pos, int64_t& n) {
  uint64_t z = 0;
  for (int shift = 0; pos < in.size(); shift += 7) {
    uint8_t b = static_cast<uint8_t>(in[pos++]);
    if (shift == 63 && b > 1) return false;
    z |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (b < 0x80) {
      n = static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
      return true;
    }
    if (shift == 63) return false;
  }
  return false;
}

}  // namespace

std::string EncodePoints(const std::vector<Point>& points) {
  std::string bytes;
  int64_t px = 0, py = 0, pw = 0;
  for (const Point& p : points) {
    int64_t x = Units(p.X), y = Units(p.Y), w = Units(p.W);
    PutVarint(bytes, x - px);
    PutVarint(bytes, y - py);
    PutVarint(bytes, w - pw);
    px = x;
    py = y;
    pw = w;
  }
  return EncodeBase64(bytes);
}

core::Result<std::vector<Point>> DecodePoints(std::string_view text) {
  auto bytes = DecodeBase64(text);
  if (!bytes) return core::Fail(bytes.error());
  std::vector<Point> points;
  std::string_view in = *bytes;
  size_t pos = 0;
  int64_t sum[3] = {0, 0, 0};
  while (pos < in.size()) {
    for (int64_t& s : sum) {
      int64_t d;
      if (!GetVarint(in, pos, d) || __builtin_add_overflow(s, d, &s)) {
        return core::Fail(ErrBadPoints);
      }
    }
    points.push_back({static_cast<double>(sum[0]) / 20, static_cast<double>(sum[1]) / 20,
                      static_cast<double>(sum[2]) / 20});
  }
  return points;
}

std::vector<Point> StrokeAt(const std::vector<Point>& points, double x, double y, double w,
                            double h, const Props& props) {
  double sx = 1, sy = 1;
  if (props.BW > 0 && props.BH > 0) {
    sx = w / props.BW;
    sy = h / props.BH;
  }
  double sw = std::sqrt(std::abs(sx * sy));
  std::vector<Point> out;
  out.reserve(points.size());
  for (const Point& p : points) out.push_back({x + sx * p.X, y + sy * p.Y, p.W * sw});
  return out;
}

bool NearStroke(const std::vector<Point>& points, double x, double y, double tolerance) {
  if (points.empty()) return false;
  if (points.size() == 1) {
    const Point& p = points[0];
    return std::hypot(x - p.X, y - p.Y) <= p.W / 2 + tolerance;
  }
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const Point& a = points[i];
    const Point& b = points[i + 1];
    if (segDist(x, y, a.X, a.Y, b.X, b.Y) <= 0.5 * std::max(a.W, b.W) + tolerance) return true;
  }
  return false;
}

}  // namespace lumbra::boards
