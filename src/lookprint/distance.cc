#include "lookprint/distance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace lumbra::lookprint {

namespace {

constexpr double kAspectTolerance = 0.34;
constexpr int kHashLimit = 14;
constexpr int kTinyLimit = 512;
constexpr double kFloor = 4;
constexpr int kWindowSteps = 15;  // cuts 0.00 … 0.14
constexpr double kCropLow = -0.02;
constexpr double kCropHigh = 1.02;
constexpr double kCropAspect = 0.06;
constexpr double kPercentile = 0.99;
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

int HashDistance(const LookPrint& a, const LookPrint& b) {
  int best = 64;
  for (uint64_t x : a.PHash) {
    for (uint64_t y : b.PHash) best = std::min(best, std::popcount(x ^ y));
  }
  return best;
}

bool LookCandidates(const LookPrint& a, const LookPrint& b) {
  if (a.Aspect == 0 || b.Aspect == 0 ||
      std::abs(std::log(a.Aspect / b.Aspect)) > kAspectTolerance) {
    return false;
  }
  if (HashDistance(a, b) <= kHashLimit) return true;
  if (!a.Weak || !b.Weak) return false;
  int sum = 0;
  for (int i = 0; i < 64; ++i) sum += std::abs(a.Tiny[i] - b.Tiny[i]);
  return sum <= kTinyLimit;
}

void Normalise(std::vector<double>& v) {
  if (v.empty()) return;
  double mean = 0;
  for (double x : v) mean += x;
  mean /= v.size();
  double var = 0;
  for (double x : v) var += (x - mean) * (x - mean);
  const double sd = std::max(std::sqrt(var / v.size()), kFloor);
  for (double& x : v) x = (x - mean) / sd;
}

double Sample1(const std::vector<double>& p, double f) {
  const int m = static_cast<int>(p.size());
  const double x = m * f - 0.5;
  const double fl = std::floor(x);
  const int i = static_cast<int>(fl);
  const double t = x - fl;
  const double lo = p[std::clamp(i, 0, m - 1)];
  const double hi = p[std::clamp(i + 1, 0, m - 1)];
  return (1 - t) * lo + t * hi;
}

std::optional<LookGrid> LookGrid::Of(const LookPrint& print,
                                     CellScratch& scratch) {
  const size_t len = print.Grid.size();
  const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(len))));
  if (n < 8 || static_cast<size_t>(n) * n != len || print.Aspect == 0) {
    return std::nullopt;
  }
  LookGrid g;
  g.n_ = n;
  g.aspect_ = print.Aspect;
  g.cols_.assign(n, 0);
  g.rows_.assign(n, 0);
  g.sat_.assign(static_cast<size_t>(n + 1) * (n + 1), 0);
  for (int i = 0; i < n; ++i) {
    float row = 0;
    for (int j = 0; j < n; ++j) {
      const double v = print.Grid[static_cast<size_t>(i) * n + j];
      g.cols_[j] += v;
      g.rows_[i] += v;
      row += static_cast<float>(v);
      g.sat_[(i + 1) * (n + 1) + j + 1] = g.sat_[i * (n + 1) + j + 1] + row;
    }
  }
  for (int level = 0; level < 2; ++level) {
    g.levels_[level] = g.CellsInto(scratch, level == 0 ? 8 : 16, 0, 0, 1, 1);
    Normalise(g.levels_[level]);
  }
  return g;
}

double LookGrid::Sum(double x, double y) const {
  const int ix = std::min(static_cast<int>(std::floor(x)), n_ - 1);
  const int iy = std::min(static_cast<int>(std::floor(y)), n_ - 1);
  const double fx = x - ix;
  const double fy = y - iy;
  auto T = [&](int r, int c) -> double { return sat_[r * (n_ + 1) + c]; };
  return (1 - fy) * ((1 - fx) * T(iy, ix) + fx * T(iy, ix + 1)) +
         fy * ((1 - fx) * T(iy + 1, ix) + fx * T(iy + 1, ix + 1));
}

const std::vector<double>& LookGrid::CellsInto(CellScratch& s, int k, double x,
                                               double y, double w,
                                               double h) const {
  const double n = n_;
  s.xs.resize(k + 1);
  s.ys.resize(k + 1);
  for (int i = 0; i <= k; ++i) {
    s.xs[i] = std::clamp(x * n + i * (n * w / k), 0.0, n);
    s.ys[i] = std::clamp(y * n + i * (n * h / k), 0.0, n);
  }
  s.sums.resize(static_cast<size_t>(k + 1) * (k + 1));
  for (int i = 0; i <= k; ++i) {
    for (int j = 0; j <= k; ++j) s.sums[i * (k + 1) + j] = Sum(s.xs[j], s.ys[i]);
  }
  s.out.resize(static_cast<size_t>(k) * k);
  for (int r = 0; r < k; ++r) {
    for (int c = 0; c < k; ++c) {
      const double area = (s.ys[r + 1] - s.ys[r]) * (s.xs[c + 1] - s.xs[c]);
      if (!(area > 0)) {
        s.out[r * k + c] = 0;
        continue;
      }
      auto S = [&](int i, int j) { return s.sums[i * (k + 1) + j]; };
      s.out[r * k + c] =
          (S(r + 1, c + 1) - S(r + 1, c) - S(r, c + 1) + S(r, c)) / area;
    }
  }
  return s.out;
}

std::array<LookCut, 3> LookScratch::Cuts(const std::vector<double>& a,
                                         const std::vector<double>& b) {
  const int m = static_cast<int>(b.size());
  norm_b_.assign(b.begin(), b.end());
  Normalise(norm_b_);
  windows_.clear();
  resampled_.resize(m);
  for (int si = 0; si < kWindowSteps; ++si) {
    for (int ei = 0; ei < kWindowSteps; ++ei) {
      const double s = si / 100.0;
      const double e = ei / 100.0;
      const double len = 1 - s - e;
      for (int h = 0; h < m; ++h) {
        resampled_[h] = Sample1(a, s + len * (h + 0.5) / m);
      }
      Normalise(resampled_);
      double d = 0;
      for (int h = 0; h < m; ++h) {
        d += (resampled_[h] - norm_b_[h]) * (resampled_[h] - norm_b_[h]);
      }
      windows_.push_back({{s, e}, d});
    }
  }
  std::partial_sort(windows_.begin(), windows_.begin() + 3, windows_.end(),
                    [](const LookCut& x, const LookCut& y) { return x.d < y.d; });
  return {windows_[0], windows_[1], windows_[2]};
}

double LookScratch::QuantileDiff(const std::vector<double>& a,
                                 const std::vector<double>& b) {
  const size_t m = a.size();
  if (m == 0) return 0;
  diffs_.resize(m);
  for (size_t i = 0; i < m; ++i) diffs_[i] = std::abs(a[i] - b[i]);
  const size_t at = std::min(static_cast<size_t>(kPercentile * m), m - 1);
  std::nth_element(diffs_.begin(), diffs_.begin() + at, diffs_.end());
  return diffs_[at];
}

bool LookScratch::Valid(const Crop& c, const LookGrid& a,
                        const LookGrid& b) const {
  const double w = c.x1 - c.x0;
  const double h = c.y1 - c.y0;
  return c.x0 >= kCropLow && c.y0 >= kCropLow && c.x1 <= kCropHigh &&
         c.y1 <= kCropHigh && w > 0.5 && h > 0.5 &&
         std::abs(std::log((w / h) * a.Aspect() / b.Aspect())) <= kCropAspect;
}

const std::vector<double>& LookScratch::CropCells(const LookGrid& a,
                                                  const Crop& c, int level) {
  a.CellsInto(cells_, level == 0 ? 8 : 16, c.x0, c.y0, c.x1 - c.x0,
              c.y1 - c.y0);
  Normalise(cells_.out);
  return cells_.out;
}

double LookScratch::SquaredError(const LookGrid& a, const LookGrid& b,
                                 const Crop& c, int level) {
  const std::vector<double>& x = CropCells(a, c, level);
  const std::vector<double>& y = b.Levels(level);
  double sum = 0;
  for (size_t i = 0; i < x.size(); ++i) sum += (x[i] - y[i]) * (x[i] - y[i]);
  return sum / x.size();
}

void LookScratch::Refine(const LookGrid& a, const LookGrid& b, Crop& best,
                         double& best_err, int level,
                         std::initializer_list<double> steps) {
  for (double step : steps) {
    for (int round = 0; round < 4; ++round) {
      bool better = false;
      for (double Crop::*edge : {&Crop::x0, &Crop::x1, &Crop::y0, &Crop::y1}) {
        for (int dir : {-1, 1}) {
          Crop moved = best;
          moved.*edge += dir * step;
          if (!Valid(moved, a, b)) continue;
          const double err = SquaredError(a, b, moved, level);
          if (err < best_err) {
            best = moved;
            best_err = err;
            better = true;
          }
        }
      }
      if (!better) break;
    }
  }
}

double LookScratch::CutDiff(const LookGrid& a, const LookGrid& b,
                            double limit) {
  const std::array<LookCut, 3> across = Cuts(a.Cols(), b.Cols());
  const std::array<LookCut, 3> down = Cuts(a.Rows(), b.Rows());
  std::optional<Crop> best;
  double best_err = kInf;
  for (const LookCut& h : across) {
    for (const LookCut& v : down) {
      const Crop crop{h.c[0], 1 - h.c[1], v.c[0], 1 - v.c[1]};
      if (!Valid(crop, a, b)) continue;
      const double err = SquaredError(a, b, crop, 0);
      if (!best || err < best_err) {
        best = crop;
        best_err = err;
      }
    }
  }
  if (!best) return kInf;
  Refine(a, b, *best, best_err, 0, {0.02, 0.01});
  double d = QuantileDiff(CropCells(a, *best, 1), b.Levels(1));
  if (d > 3 * limit) return d;
  best_err = SquaredError(a, b, *best, 1);
  Refine(a, b, *best, best_err, 1, {0.005, 0.0025, 0.00125});
  return QuantileDiff(CropCells(a, *best, 1), b.Levels(1));
}

double LookScratch::Diff(const LookGrid* a, const LookGrid* b, double limit) {
  if (a == nullptr || b == nullptr || a->Side() != b->Side()) return kInf;
  const double d1 = CutDiff(*a, *b, limit);
  if (d1 <= limit / 2) return d1;
  return std::min(d1, CutDiff(*b, *a, limit));
}

}  // namespace lumbra::lookprint
