#include "lookprint/distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumbra::lookprint {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

uint8_t Noise(int x, int y) {
  uint32_t v = static_cast<uint32_t>(x) * 73856093u ^
               static_cast<uint32_t>(y) * 19349663u;
  v ^= v >> 13;
  v *= 0x5bd1e995;
  v ^= v >> 15;
  return static_cast<uint8_t>(v);
}

// A smooth scene: a few soft blobs, so that a shifted crop still matches.
double Scene(double x, double y, int seed) {
  double v = 0;
  for (int i = 0; i < 6; ++i) {
    const double cx = (Noise(i, seed) % 100) / 100.0;
    const double cy = (Noise(seed, i + 7) % 100) / 100.0;
    const double r = 0.08 + (Noise(i + seed, 3) % 20) / 100.0;
    const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    v += 200 * std::exp(-d2 / (r * r));
  }
  return std::min(255.0, 20 + v);
}

// The 64 × 64 grid of a scene's part (x0, y0)–(x1, y1), as a print.
LookPrint Print(int seed, double x0 = 0, double y0 = 0, double x1 = 1,
                double y1 = 1, double aspect = 1) {
  LookPrint p;
  p.Aspect = aspect;
  p.Grid.resize(64 * 64);
  for (int i = 0; i < 64; ++i) {
    for (int j = 0; j < 64; ++j) {
      const double x = x0 + (x1 - x0) * (j + 0.5) / 64;
      const double y = y0 + (y1 - y0) * (i + 0.5) / 64;
      p.Grid[i * 64 + j] = static_cast<uint8_t>(std::lround(Scene(x, y, seed)));
    }
  }
  return p;
}

double Distance(const LookPrint& a, const LookPrint& b) {
  CellScratch cells;
  auto ga = LookGrid::Of(a, cells);
  auto gb = LookGrid::Of(b, cells);
  LookScratch s;
  return s.Diff(ga ? &*ga : nullptr, gb ? &*gb : nullptr, kMaxLookLimit);
}

TEST(LookCandidatesTest, Aspects) {
  struct Case {
    double a, b;
    bool pass;
  } cases[] = {{1, 1, true},      {1, 1.40, true},  {1.40, 1, true},
               {1, 1.41, false},  {1.41, 1, false}, {0, 0, false},
               {1, 0, false},     {2, 1, false}};
  for (const Case& c : cases) {
    LookPrint a, b;  // equal hashes
    a.Aspect = c.a;
    b.Aspect = c.b;
    EXPECT_EQ(LookCandidates(a, b), c.pass) << c.a << " " << c.b;
  }
}

TEST(LookCandidatesTest, HashesAndWeakTinyGrids) {
  // Hash distance 20 (or 14, 15) in the first word; the others far apart.
  auto make = [](int bits, bool weak, int tiny_sum) {
    LookPrint a, b;
    a.Aspect = b.Aspect = 1.5;
    a.PHash = {0, 0, 0};
    b.PHash = {(uint64_t{1} << bits) - 1, ~uint64_t{0}, ~uint64_t{0}};
    a.Weak = b.Weak = weak;
    for (int i = 0; i < 64 && tiny_sum > 0; ++i) {
      const int d = std::min(tiny_sum, 255);
      b.Tiny[i] = static_cast<uint8_t>(d);
      tiny_sum -= d;
    }
    return std::pair{a, b};
  };
  struct Case {
    int bits;
    bool a_weak, b_weak;
    int tiny;
    bool pass;
  } cases[] = {
      {14, false, false, 10000, true}, {15, false, false, 0, false},
      {20, true, true, 512, true},     {20, true, true, 513, false},
      {15, true, false, 0, false},     {15, false, true, 0, false},
  };
  for (const Case& c : cases) {
    auto [a, b] = make(c.bits, true, std::min(c.tiny, 64 * 255));
    a.Weak = c.a_weak;
    b.Weak = c.b_weak;
    EXPECT_EQ(HashDistance(a, b), c.bits);
    EXPECT_EQ(LookCandidates(a, b), c.pass)
        << c.bits << " " << c.a_weak << c.b_weak << " " << c.tiny;
  }
  // The least distance over all nine pairs of words.
  LookPrint a, b;
  a.PHash = {~uint64_t{0}, 0xff, ~uint64_t{0}};
  b.PHash = {0, 0, 0x0f};
  EXPECT_EQ(HashDistance(a, b), 4);
}

TEST(LookDistanceTest, IdenticalGridsAreZero) {
  const LookPrint p = Print(1);
  EXPECT_EQ(Distance(p, p), 0.0);
}

TEST(LookDistanceTest, UnpreparedGridsAreInfinitelyFar) {
  const LookPrint good = Print(1);
  LookPrint no_grid = good;
  no_grid.Grid.clear();
  LookPrint not_square = good;
  not_square.Grid.pop_back();
  LookPrint seven(good);
  seven.Grid.assign(49, 100);
  LookPrint flat = good;
  flat.Aspect = 0;
  CellScratch cells;
  for (const LookPrint* bad : {&no_grid, &not_square, &seven, &flat}) {
    EXPECT_FALSE(LookGrid::Of(*bad, cells).has_value());
    EXPECT_EQ(Distance(good, *bad), kInf);
    EXPECT_EQ(Distance(*bad, good), kInf);
  }
  // Sides that differ are not compared.
  LookPrint eight = good;
  eight.Grid.assign(64, 100);
  EXPECT_TRUE(LookGrid::Of(eight, cells).has_value());
  EXPECT_EQ(Distance(good, eight), kInf);
}

TEST(LookDistanceTest, AspectsTwiceApartHaveNoValidCrop) {
  const LookPrint a = Print(1, 0, 0, 1, 1, 1.0);
  const LookPrint b = Print(1, 0, 0, 1, 1, 2.0);
  EXPECT_EQ(Distance(a, b), kInf);
  EXPECT_EQ(Distance(b, a), kInf);
}

TEST(LookDistanceTest, CroppedCopyIsNearOtherPicturesFar) {
  const LookPrint whole = Print(1);
  // 6 % cut from the left and 4 % from the top, 0.90 × 0.90 of the scene.
  const LookPrint cut = Print(1, 0.06, 0.04, 0.96, 0.94);
  const double near = Distance(whole, cut);
  EXPECT_LE(near, 0.06);
  EXPECT_LE(Distance(cut, whole), near + 1e-12);
  const double other = Distance(whole, Print(2));
  EXPECT_GT(other, kMaxLookLimit);
  EXPECT_LT(near, other);
}

TEST(LookDistanceTest, ProfileWindowsFindTheCut) {
  // b is a's window 0.10 … 1.00 resampled: the best window cuts 0.10 at the
  // start and nothing at the end.
  std::vector<double> a(64), b(64);
  for (int i = 0; i < 64; ++i) a[i] = Scene((i + 0.5) / 64, 0.5, 3) * 64;
  for (int i = 0; i < 64; ++i) b[i] = Sample1(a, 0.10 + 0.90 * (i + 0.5) / 64);
  LookScratch s;
  const auto best = s.Cuts(a, b);
  EXPECT_NEAR(best[0].c[0], 0.10, 1e-9);
  EXPECT_NEAR(best[0].c[1], 0.0, 1e-9);
  EXPECT_LE(best[0].d, best[1].d);
  EXPECT_LE(best[1].d, best[2].d);
}

TEST(LookDistanceTest, SampleAndQuantile) {
  const std::vector<double> p = {10, 20, 30, 40};
  struct Case {
    double f, want;
  } cases[] = {{0.0, 10}, {0.125, 10}, {0.25, 15}, {0.5, 25}, {1.0, 40},
               {-0.5, 10}, {2.0, 40}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Sample1(p, c.f), c.want) << c.f;

  // 256 differences 0 … 255: the 0.99 quantile is at index 253.
  std::vector<double> a(256), b(256, 0);
  for (int i = 0; i < 256; ++i) a[255 - i] = -i;
  LookScratch s;
  EXPECT_EQ(s.QuantileDiff(a, b), 253);
  EXPECT_EQ(s.QuantileDiff({1}, {4}), 3);

  std::vector<double> flat = {5, 5, 5, 5};
  Normalise(flat);  // deviation 0: divided by the floor, 4
  EXPECT_EQ(flat, (std::vector<double>{0, 0, 0, 0}));
  std::vector<double> wide = {0, 20};
  Normalise(wide);
  EXPECT_EQ(wide, (std::vector<double>{-1, 1}));
  std::vector<double> narrow = {0, 2};
  Normalise(narrow);
  EXPECT_EQ(narrow, (std::vector<double>{-0.25, 0.25}));
}

}  // namespace
}  // namespace lumbra::lookprint
