// How alike two look prints are: a cheap test on their aspects, hashes and
// 8 × 8 grids, and for pairs that pass the distance of their grids, which
// allows for one picture being a slightly cut or shifted copy of the other.
#ifndef LUMBRA_LOOKPRINT_DISTANCE_H_
#define LUMBRA_LOOKPRINT_DISTANCE_H_

#include <array>
#include <optional>
#include <vector>

#include "lookprint/print.h"

namespace lumbra::lookprint {

// The limit matching passes to the distance.
inline constexpr double kMaxLookLimit = 0.75;

// The least Hamming distance between any hash of a and any of b; 64 when
// none is smaller.
int HashDistance(const LookPrint& a, const LookPrint& b);

// Whether a and b may be one picture: both have an aspect, the aspects are
// within a factor e^0.34, and either the hash distance is at most 14 or both
// are weak with tiny grids differing by at most 512 in total.
bool LookCandidates(const LookPrint& a, const LookPrint& b);

// Buffers for the cell means of one rectangle with k cells a side.
struct CellScratch {
  std::vector<double> out, xs, ys, sums;
};

// A stored grid prepared for comparing.
class LookGrid {
 public:
  // The prepared grid of a print, or nothing when its grid is not a square
  // of side 8 or more or its aspect is 0.
  static std::optional<LookGrid> Of(const LookPrint& print,
                                    CellScratch& scratch);

  int Side() const { return n_; }
  double Aspect() const { return aspect_; }
  const std::vector<double>& Cols() const { return cols_; }
  const std::vector<double>& Rows() const { return rows_; }
  // The normalised 8 × 8 (level 0) or 16 × 16 (level 1) cell means.
  const std::vector<double>& Levels(int level) const { return levels_[level]; }

  // The summed-area value at a point in grid units, read bilinearly.
  double Sum(double x, double y) const;
  // The k × k cell means of the rectangle (x, y, w, h) in fractions of the
  // side, row by row, in scratch.out.
  const std::vector<double>& CellsInto(CellScratch& s, int k, double x,
                                       double y, double w, double h) const;

 private:
  int n_ = 0;
  double aspect_ = 0;
  std::vector<double> cols_, rows_;
  std::array<std::vector<double>, 2> levels_;
  std::vector<float> sat_;
};

// A profile window: the fractions cut at its start and end, and its squared
// difference.
struct LookCut {
  std::array<double, 2> c{};
  double d = 0;
};

// The reusable buffers of one comparing task.
class LookScratch {
 public:
  // The distance of two prepared grids (+∞ when either is missing, their
  // sides differ, or no crop fits), searched with the limit.
  double Diff(const LookGrid* a, const LookGrid* b, double limit);
  // The distance of the best crop of a against the whole of b.
  double CutDiff(const LookGrid& a, const LookGrid& b, double limit);
  // The three best windows of profile a against profile b.
  std::array<LookCut, 3> Cuts(const std::vector<double>& a,
                              const std::vector<double>& b);
  // The 0.99 quantile of the absolute differences of two lists.
  double QuantileDiff(const std::vector<double>& a,
                      const std::vector<double>& b);

 private:
  struct Crop {
    double x0, x1, y0, y1;
  };
  bool Valid(const Crop& c, const LookGrid& a, const LookGrid& b) const;
  // The normalised cells of the crop at the level, in cells_.out.
  const std::vector<double>& CropCells(const LookGrid& a, const Crop& c,
                                       int level);
  double SquaredError(const LookGrid& a, const LookGrid& b, const Crop& c,
                      int level);
  void Refine(const LookGrid& a, const LookGrid& b, Crop& best,
              double& best_err, int level, std::initializer_list<double> steps);

  CellScratch cells_;
  std::vector<double> norm_b_, resampled_;
  std::vector<LookCut> windows_;
  std::vector<double> diffs_;
};

// The value of a profile at a fraction of its length, interpolated.
double Sample1(const std::vector<double>& p, double f);

// Each value of v as (v − mean) / max(population deviation, 4).
void Normalise(std::vector<double>& v);

}  // namespace lumbra::lookprint

#endif  // LUMBRA_LOOKPRINT_DISTANCE_H_
