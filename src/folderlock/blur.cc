#include "folderlock/blur.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lumbra::folderlock {

namespace {

// The sums, and then the averages, of one grid cell's four channels.
struct Cell {
  std::array<double, 4> c{};
  int64_t n = 0;
};

RGBA transparentPixel() {
  RGBA out;
  out.Width = 1;
  out.Height = 1;
  out.Pix.assign(4, 0);
  return out;
}

// One box pass over `count` pixels `stride` bytes apart from `first`: each
// becomes the mean of those from i − r to i + r that lie inside, rounded.
// `line` holds a copy of the pixels, so the pass reads only old values.
void boxLine(uint8_t* first, int count, size_t stride, int r,
             std::vector<int>& line) {
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < 4; ++c) line[4 * i + c] = first[i * stride + c];
  }
  for (int i = 0; i < count; ++i) {
    int lo = std::max(0, i - r);
    int hi = std::min(count - 1, i + r);
    int n = hi - lo + 1;
    for (int c = 0; c < 4; ++c) {
      int sum = 0;
      for (int k = lo; k <= hi; ++k) sum += line[4 * k + c];
      first[i * stride + c] =
          static_cast<uint8_t>(static_cast<double>(sum) / n + 0.5);
    }
  }
}

// The neighbour index of a sample position: rounded towards zero, any
// negative position giving −1.
int floorIndex(double s) { return s < 0 ? -1 : static_cast<int>(s); }

}  // namespace

RGBA Blur(const RGBA& picture, int size) {
  const int w = picture.Width;
  const int h = picture.Height;
  if (w <= 0 || h <= 0 || size <= 0 ||
      picture.Pix.size() < size_t(w) * size_t(h) * 4) {
    return transparentPixel();
  }

  // The grid: ten cells along the longer side.
  int cols, rows;
  if (w < h) {
    rows = 10;
    cols = std::max(1, (10 * w + h / 2) / h);
  } else {
    cols = 10;
    rows = std::max(1, (10 * h + w / 2) / w);
  }

  // Averages per cell, pixels counted from the top-left corner.
  std::vector<Cell> cells(size_t(cols) * rows);
  for (int y = 0; y < h; ++y) {
    int cy = int(int64_t(rows) * y / h);
    const uint8_t* row = &picture.Pix[size_t(y) * w * 4];
    for (int x = 0; x < w; ++x) {
      Cell& cell = cells[size_t(cy) * cols + int(int64_t(cols) * x / w)];
      for (int c = 0; c < 4; ++c) cell.c[c] += row[4 * x + c];
      ++cell.n;
    }
  }
  for (Cell& cell : cells) {
    if (cell.n == 0) continue;
    for (double& v : cell.c) v /= double(cell.n);
  }

  // The output keeps the proportions, `size` along the grid's longer side.
  int out_w, out_h;
  if (cols < rows) {
    out_h = size;
    out_w = std::max(1, int(int64_t(w) * size / h));
  } else {
    out_w = size;
    out_h = std::max(1, int(int64_t(h) * size / w));
  }

  RGBA out;
  out.Width = out_w;
  out.Height = out_h;
  out.Pix.assign(size_t(out_w) * out_h * 4, 0);
  auto cell = [&](int x, int y) -> const Cell& {
    x = std::clamp(x, 0, cols - 1);
    y = std::clamp(y, 0, rows - 1);
    return cells[size_t(y) * cols + x];
  };
  for (int y = 0; y < out_h; ++y) {
    double sy = double(rows) * (y + 0.5) / out_h - 0.5;
    int y0 = floorIndex(sy);
    double fy = sy - y0;
    for (int x = 0; x < out_w; ++x) {
      double sx = double(cols) * (x + 0.5) / out_w - 0.5;
      int x0 = floorIndex(sx);
      double fx = sx - x0;
      const Cell& c00 = cell(x0, y0);
      const Cell& c10 = cell(x0 + 1, y0);
      const Cell& c01 = cell(x0, y0 + 1);
      const Cell& c11 = cell(x0 + 1, y0 + 1);
      uint8_t* px = &out.Pix[(size_t(y) * out_w + x) * 4];
      for (int c = 0; c < 4; ++c) {
        double v = (1 - fy) * ((1 - fx) * c00.c[c] + fx * c10.c[c]) +
                   fy * ((1 - fx) * c01.c[c] + fx * c11.c[c]) + 0.5;
        px[c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
  }

  // Three box blurs, each a horizontal then a vertical pass.
  int r = std::max(1, std::max(out_w, out_h) / 20);
  std::vector<int> line(size_t(std::max(out_w, out_h)) * 4);
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < out_h; ++y) {
      boxLine(&out.Pix[size_t(y) * out_w * 4], out_w, 4, r, line);
    }
    for (int x = 0; x < out_w; ++x) {
      boxLine(&out.Pix[size_t(x) * 4], out_h, size_t(out_w) * 4, r, line);
    }
  }
  return out;
}

}  // namespace lumbra::folderlock
