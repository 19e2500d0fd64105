#include "lookprint/print.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "safeimage/decode.h"

namespace lumbra::lookprint {

Grey::Grey(int width, int height)
    : width_(width),
      height_(height),
      luma_(static_cast<size_t>(width) * height),
      rgb_(static_cast<size_t>(width) * height * 3) {}

void Grey::Set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  const size_t i = Index(x, y);
  rgb_[i * 3] = r;
  rgb_[i * 3 + 1] = g;
  rgb_[i * 3 + 2] = b;
  luma_[i] = static_cast<float>(0.299 * r + 0.587 * g + 0.114 * b);
}

const std::vector<double>& Grey::Table() const {
  if (!table_.empty()) return table_;
  const size_t stride = static_cast<size_t>(width_) + 1;
  table_.assign(stride * (height_ + 1), 0.0);
  for (int y = 0; y < height_; ++y) {
    double row = 0;
    for (int x = 0; x < width_; ++x) {
      row += luma_[Index(x, y)];
      table_[(y + 1) * stride + x + 1] = table_[y * stride + x + 1] + row;
    }
  }
  return table_;
}

double Grey::At(double x, double y) const {
  const std::vector<double>& t = Table();
  const size_t stride = static_cast<size_t>(width_) + 1;
  x = std::clamp(x, 0.0, static_cast<double>(width_));
  y = std::clamp(y, 0.0, static_cast<double>(height_));
  const int ix = std::min(static_cast<int>(std::floor(x)), width_ - 1);
  const int iy = std::min(static_cast<int>(std::floor(y)), height_ - 1);
  const double fx = x - ix;
  const double fy = y - iy;
  auto T = [&](int r, int c) { return t[r * stride + c]; };
  return (1 - fy) * ((1 - fx) * T(iy, ix) + fx * T(iy, ix + 1)) +
         fy * ((1 - fx) * T(iy + 1, ix) + fx * T(iy + 1, ix + 1));
}

std::vector<double> Grey::Cells(int cols, int rows, double x0, double y0,
                                double x1, double y1) const {
  std::vector<double> out(static_cast<size_t>(cols) * rows, 0.0);
  if (width_ == 0 || height_ == 0) return out;
  const double cw = (x1 - x0) / cols;
  const double ch = (y1 - y0) / rows;
  for (int i = 0; i < rows; ++i) {
    const double top = y0 + ch * i;
    const double bottom = y0 + ch * (i + 1);
    for (int j = 0; j < cols; ++j) {
      const double left = x0 + cw * j;
      const double right = x0 + cw * (j + 1);
      const double area = (std::min(right, static_cast<double>(width_)) -
                           std::max(left, 0.0)) *
                          (std::min(bottom, static_cast<double>(height_)) -
                           std::max(top, 0.0));
      if (!(area > 0)) continue;
      out[static_cast<size_t>(i) * cols + j] =
          (At(right, bottom) - At(left, bottom) - At(right, top) +
           At(left, top)) /
          area;
    }
  }
  return out;
}

namespace {

// Whether the samples given by at(0 … n − 1) form a plain strip.
template <typename At>
bool Plain(int n, const At& at) {
  if (n <= 0) return true;
  int hist[3][256] = {};
  for (int k = 0; k < n; ++k) {
    for (int c = 0; c < 3; ++c) ++hist[c][at(k, c)];
  }
  int median[3];
  for (int c = 0; c < 3; ++c) {
    int below = 0;
    int v = 0;
    for (; v < 255; ++v) {
      below += hist[c][v];
      if (2 * below >= n) break;
    }
    median[c] = v;
  }
  int differ = 0;
  for (int k = 0; k < n; ++k) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(at(k, c) - median[c]) > 10) {
        ++differ;
        break;
      }
    }
  }
  return differ <= 0.02 * n;
}

}  // namespace

bool Grey::PlainRow(int y, int x0, int x1) const {
  return Plain(x1 - x0,
               [&](int k, int c) -> int { return Channel(x0 + k, y, c); });
}

bool Grey::PlainColumn(int x, int y0, int y1) const {
  return Plain(y1 - y0,
               [&](int k, int c) -> int { return Channel(x, y0 + k, c); });
}

std::array<int, 4> Grey::Trim() const {
  int x0 = 0, y0 = 0, x1 = width_, y1 = height_;
  bool left = false, top = false, right = false, bottom = false;
  for (bool cut = true; cut;) {
    cut = false;
    while (y0 < y1 && PlainRow(y0, x0, x1)) ++y0, top = cut = true;
    while (y0 < y1 && PlainRow(y1 - 1, x0, x1)) --y1, bottom = cut = true;
    while (x0 < x1 && PlainColumn(x0, y0, y1)) ++x0, left = cut = true;
    while (x0 < x1 && PlainColumn(x1 - 1, y0, y1)) --x1, right = cut = true;
  }
  if (left) ++x0;
  if (top) ++y0;
  if (right) --x1;
  if (bottom) --y1;
  return {x0, y0, std::max(x0, x1), std::max(y0, y1)};
}

int SampleStep(int64_t width, int64_t height) {
  return static_cast<int>(
      std::max<int64_t>(1, (std::max(width, height) + kMaxSamples - 1) /
                               kMaxSamples));
}

namespace {

uint8_t OverWhite8(int c, int a) {
  return static_cast<uint8_t>((a * c + 255 * (255 - a) + 127) / 255);
}

uint8_t OverWhite16(uint32_t c, uint32_t a) {
  // c is straight; premultiplied it is c·a / 65535, cut toward zero.
  const uint32_t pre =
      static_cast<uint32_t>(static_cast<uint64_t>(c) * a / 65535);
  return static_cast<uint8_t>(std::min<uint32_t>(255, (pre + 65535 - a) >> 8));
}

}  // namespace

Grey GreyOf(const safeimage::Picture& picture) {
  const int w = picture.Width();
  const int h = picture.Height();
  const int bands = picture.Bands();
  const std::string format = picture.SampleFormat();
  const bool wide = format == "ushort";
  if ((format != "uchar" && !wide) || bands < 1 || bands > 5 || w <= 0 ||
      h <= 0) {
    return Grey();
  }
  const bool cmyk = picture.ColorModel() == "cmyk" && bands >= 4;
  const int colour = cmyk ? 4 : (bands >= 3 ? 3 : 1);
  const bool alpha = bands > colour;
  const int step = SampleStep(w, h);
  Grey grey((w + step - 1) / step, (h + step - 1) / step);
  const std::span<const uint8_t> px = picture.Pixels();
  auto sample = [&](size_t at) -> uint32_t {
    if (!wide) return px[at];
    uint16_t v;
    std::memcpy(&v, &px[at * 2], 2);
    return v;
  };
  for (int sy = 0; sy < grey.Height(); ++sy) {
    for (int sx = 0; sx < grey.Width(); ++sx) {
      const size_t at = (static_cast<size_t>(sy) * step * w +
                         static_cast<size_t>(sx) * step) *
                        bands;
      uint32_t c[3];
      if (cmyk) {
        // Inked CMYK to 16-bit colour.
        const uint32_t k = sample(at + 3) * (wide ? 1 : 257);
        const uint32_t white = 65535 - k;
        for (int i = 0; i < 3; ++i) {
          c[i] = (65535 - sample(at + i) * (wide ? 1 : 257)) * white / 65535;
        }
      } else {
        for (int i = 0; i < 3; ++i) c[i] = sample(at + (colour == 3 ? i : 0));
      }
      uint8_t out[3];
      if (cmyk) {
        const uint32_t a = alpha ? sample(at + 4) * (wide ? 1 : 257) : 65535;
        for (int i = 0; i < 3; ++i) out[i] = OverWhite16(c[i], a);
      } else if (wide) {
        const uint32_t a = alpha ? sample(at + colour) : 65535;
        for (int i = 0; i < 3; ++i) out[i] = OverWhite16(c[i], a);
      } else if (alpha) {
        const int a = static_cast<int>(sample(at + colour));
        for (int i = 0; i < 3; ++i) out[i] = OverWhite8(c[i], a);
      } else {
        for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(c[i]);
      }
      grey.Set(sx, sy, out[0], out[1], out[2]);
    }
  }
  return grey;
}

namespace {

constexpr int kHashSide = 32;

// D(k, x) = cos((2x + 1)·k·π / 64), k = 0 … 7, x = 0 … 31.
const std::array<std::array<double, kHashSide>, 8>& Cosines() {
  static const auto table = [] {
    std::array<std::array<double, kHashSide>, 8> t{};
    for (int k = 0; k < 8; ++k) {
      for (int x = 0; x < kHashSide; ++x) {
        t[k][x] = std::cos((2 * x + 1) * k * std::numbers::pi / 64);
      }
    }
    return t;
  }();
  return table;
}

uint8_t Level(double v) {
  return static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

}  // namespace

Hash PerceptualHash(std::span<const double> cells) {
  const auto& d = Cosines();
  double rows[kHashSide][8];
  for (int y = 0; y < kHashSide; ++y) {
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < kHashSide; ++x) s += cells[y * kHashSide + x] * d[u][x];
      rows[y][u] = s;
    }
  }
  double f[64];
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < kHashSide; ++y) s += rows[y][u] * d[v][y];
      f[8 * v + u] = s;
    }
  }
  std::array<double, 63> sorted;
  std::copy(f + 1, f + 64, sorted.begin());
  std::sort(sorted.begin(), sorted.end());
  const double t = (sorted[31] + sorted[32]) / 2;
  Hash hash;
  double squares = 0;
  for (int k = 1; k < 64; ++k) {
    if (f[k] > t) hash.bits |= uint64_t{1} << k;
    squares += f[k] * f[k];
  }
  if (f[1] > 0) hash.bits |= 1;
  const double rms = std::sqrt(squares / 63);
  int near = 0;
  for (int k = 1; k < 64; ++k) {
    if (std::abs(f[k] - t) < 0.05 * rms) ++near;
  }
  hash.weak = near > 40;
  return hash;
}

LookPrint MakeLookPrint(const Grey& grey, int n) {
  LookPrint p;
  if (grey.Width() == 0 || grey.Height() == 0) return p;
  const auto [x0, y0, x1, y1] = grey.Trim();
  const double w = x1 - x0;
  const double h = y1 - y0;
  if (w < 8 || h < 8) return p;
  p.Aspect = w / h;
  constexpr double kInsets[3] = {0, 0.05, 0.1};
  for (int i = 0; i < 3; ++i) {
    const double f = kInsets[i];
    const Hash hash = PerceptualHash(grey.Cells(
        kHashSide, kHashSide, x0 + f * w, y0 + f * h, x1 - f * w, y1 - f * h));
    p.PHash[i] = hash.bits;
    if (i == 0) p.Weak = hash.weak;
  }
  const std::vector<double> tiny = grey.Cells(8, 8, x0, y0, x1, y1);
  for (int i = 0; i < 64; ++i) p.Tiny[i] = Level(tiny[i]);
  const std::vector<double> grid = grey.Cells(n, n, x0, y0, x1, y1);
  p.Grid.resize(grid.size());
  for (size_t i = 0; i < grid.size(); ++i) p.Grid[i] = Level(grid[i]);
  return p;
}

LookPrint MakeLookPrint(const safeimage::Picture& picture, int n) {
  return MakeLookPrint(GreyOf(picture), n);
}

core::Result<LookPrint> LookPrintFile(const std::string& path) {
  auto decoded = safeimage::DecodeFile(path, kMaxPixels);
  if (!decoded) return core::Fail(decoded.error());
  return MakeLookPrint(decoded->picture, kGridSide);
}

std::string EncodeGrid(std::span<const uint8_t> grid) {
  if (grid.empty()) return "";
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return "";
  }
  std::string out(deflateBound(&z, grid.size()), '\0');
  z.next_in = const_cast<Bytef*>(grid.data());
  z.avail_in = static_cast<uInt>(grid.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return "";
  return out;
}

std::optional<std::vector<uint8_t>> DecodeGrid(std::string_view stored) {
  constexpr size_t kSize = static_cast<size_t>(kGridSide) * kGridSide;
  if (stored.empty()) return std::nullopt;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  // One byte more than a grid, so that a longer stream shows.
  std::vector<uint8_t> out(kSize + 1);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  z.avail_in = static_cast<uInt>(stored.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const size_t got = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || got != kSize) return std::nullopt;
  out.resize(kSize);
  return out;
}

}  // namespace lumbra::lookprint
