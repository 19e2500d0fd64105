#include "imgfit/fit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace lumbra::imgfit {
namespace {

// A w by h picture of one colour.
RGBA Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool premultiplied = false) {
  RGBA pic{.Width = w, .Height = h, .Premultiplied = premultiplied};
  for (int i = 0; i < w * h; ++i) pic.Pix.insert(pic.Pix.end(), {r, g, b, a});
  return pic;
}

// The four bytes of pixel (x, y).
std::vector<int> At(const RGBA& pic, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * pic.Width + x) * 4;
  return {pic.Pix[i], pic.Pix[i + 1], pic.Pix[i + 2], pic.Pix[i + 3]};
}

TEST(FitSizeTest, BringsTheLongerSideWithin) {
  struct Case {
    int w, h, s;
    Size want;
  };
  const Case kCases[] = {
      {4000, 3000, 1000, {1000, 750}},
      {3000, 4000, 1000, {750, 1000}},
      {1, 5000, 100, {1, 100}},
      {5000, 1, 100, {100, 1}},
      {800, 600, 1000, {800, 600}},  // never enlarged
      {800, 600, 800, {800, 600}},
      {4000, 3000, 0, {4000, 3000}},
      {4000, 3000, -5, {4000, 3000}},
      {500, 500, 100, {100, 100}},
      {999, 1000, 10, {9, 10}},  // 9.99 truncates
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FitSize(c.w, c.h, c.s), c.want) << c.w << "x" << c.h << " to " << c.s;
  }
}

TEST(FitTest, ShrinksOnlyWhatDoesNotFit) {
  struct Case {
    const char* what;
    int w, h, s;
    Size want;
  };
  const Case kCases[] = {
      {"landscape", 40, 30, 10, {10, 7}},
      {"portrait", 30, 40, 10, {7, 10}},
      {"a sliver", 1, 50, 10, {1, 10}},
      {"already fits", 8, 6, 10, {8, 6}},
      {"no side", 40, 30, 0, {40, 30}},
  };
  for (const auto& c : kCases) {
    RGBA pic = Solid(c.w, c.h, 10, 20, 30, 255);
    auto got = Fit(pic, c.s, Scaler::kCatmullRom);
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().Message();
    EXPECT_EQ((Size{got->Width, got->Height}), c.want) << c.what;
    EXPECT_TRUE(got->Valid()) << c.what;
    EXPECT_EQ(At(*got, got->Width - 1, got->Height - 1), (std::vector<int>{10, 20, 30, 255}))
        << c.what;
  }
}

TEST(FitTest, KeepsAFittingPictureAsItIs) {
  // Premultiplied pictures stay premultiplied, and an empty one passes.
  RGBA pic = Solid(3, 2, 50, 0, 0, 100, /*premultiplied=*/true);
  auto got = Fit(pic, 3, Scaler::kBilinear);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, pic);
  auto empty = Fit(RGBA{}, 10, Scaler::kBilinear);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->Empty());
}

TEST(ScaleTest, GivesExactlyTheSizeAskedFor) {
  const Size kSizes[] = {{1, 1}, {7, 3}, {333, 1}, {13, 97}, {200, 150}};
  const RGBA pic = Solid(100, 3, 200, 100, 50, 255);
  for (const Size& s : kSizes) {
    auto got = Scale(pic, s.W, s.H, Scaler::kCatmullRom);
    ASSERT_TRUE(got.has_value()) << s.W << "x" << s.H << ": " << got.error().Message();
    EXPECT_EQ(got->Width, s.W);
    EXPECT_EQ(got->Height, s.H);
    EXPECT_FALSE(got->Premultiplied);
    ASSERT_TRUE(got->Valid());
    // A plain colour stays that colour everywhere, edges included.
    for (int y = 0; y < s.H; y += std::max(1, s.H - 1)) {
      for (int x = 0; x < s.W; x += std::max(1, s.W - 1)) {
        EXPECT_EQ(At(*got, x, y), (std::vector<int>{200, 100, 50, 255}))
            << s.W << "x" << s.H << " at " << x << "," << y;
      }
    }
  }
}

// Transparent pixels carry no colour: resampling must weigh colours by
// their alpha, or the colour hidden under transparent pixels bleeds in.
TEST(ScaleTest, TransparentPixelsLendNoColour) {
  struct Case {
    const char* what;
    bool premultiplied;
    std::vector<uint8_t> clear;  // the bytes of a transparent pixel
  };
  const Case kCases[] = {
      {"straight alpha, green under the clear pixels", false, {0, 255, 0, 0}},
      {"premultiplied", true, {0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    // Columns alternate between opaque red and transparent.
    RGBA pic{.Width = 16, .Height = 16, .Premultiplied = c.premultiplied};
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        if (x % 2 == 0) {
          pic.Pix.insert(pic.Pix.end(), {255, 0, 0, 255});
        } else {
          pic.Pix.insert(pic.Pix.end(), c.clear.begin(), c.clear.end());
        }
      }
    }
    for (Scaler scaler : {Scaler::kBilinear, Scaler::kCatmullRom}) {
      auto got = Scale(pic, 4, 4, scaler);
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().Message();
      EXPECT_FALSE(got->Premultiplied) << c.what;
      const std::vector<int> px = At(*got, 1, 1);
      EXPECT_GE(px[0], 250) << c.what;
      EXPECT_LE(px[1], 5) << c.what << ": green bled in";
      EXPECT_NEAR(px[3], 128, 12) << c.what;
    }
  }
}

TEST(ScaleTest, UsesTheScalerGiven) {
  // A black and a white pixel side by side, stretched: the nearest pixel
  // keeps only the two values, the linear kernel blends between them.
  RGBA pic{.Width = 2, .Height = 1, .Pix = {0, 0, 0, 255, 255, 255, 255, 255}};
  auto nearest = Scale(pic, 16, 1, Scaler::kNearest);
  auto linear = Scale(pic, 16, 1, Scaler::kBilinear);
  ASSERT_TRUE(nearest.has_value() && linear.has_value());
  int nearest_between = 0, linear_between = 0;
  for (int x = 0; x < 16; ++x) {
    const int n = At(*nearest, x, 0)[0], l = At(*linear, x, 0)[0];
    nearest_between += n != 0 && n != 255;
    linear_between += l != 0 && l != 255;
  }
  EXPECT_EQ(nearest_between, 0);
  EXPECT_GT(linear_between, 0);
}

TEST(ScaleTest, RefusesWhatItCannotScale) {
  struct Case {
    const char* what;
    RGBA pic;
    int w, h;
  };
  RGBA short_pix = Solid(4, 4, 0, 0, 0, 255);
  short_pix.Pix.resize(10);
  const Case kCases[] = {
      {"bytes missing", short_pix, 2, 2},
      {"no pixels", RGBA{}, 2, 2},
      {"no width asked", Solid(4, 4, 0, 0, 0, 255), 0, 2},
      {"negative height asked", Solid(4, 4, 0, 0, 0, 255), 2, -1},
  };
  for (const auto& c : kCases) {
    auto got = Scale(c.pic, c.w, c.h, Scaler::kCatmullRom);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_TRUE(got.error().Message().starts_with("imgfit: ")) << got.error().Message();
  }
}

TEST(FramesSideTest, KeepsTheFramesWithinTheBudget) {
  struct Case {
    const char* what;
    int w, h, n, m;
    int64_t b;
    int want;
  };
  const Case kCases[] = {
      // need(1000) = 400,000,000; x = 1000 * sqrt(0.25) = 500, and
      // need(500) = 100,000,000 fits.
      {"a quarter of the budget", 1000, 1000, 100, 0, 100'000'000, 500},
      {"wide frames", 2000, 1000, 10, 0, 20'000'000, 1000},
      {"fits whole", 1000, 800, 2, 0, 1'000'000'000, 1000},
      {"largest side first", 4000, 3000, 1, 1000, 1'000'000'000, 1000},
      {"tiny budget, large frames", 4000, 3000, 50, 0, 1000, 256},
      {"tiny budget, small frames", 200, 100, 50, 0, 1000, 200},
      {"no frames", 1000, 1000, 0, 640, 1000, 640},
      {"no width", 0, 1000, 3, 640, 1000, 640},
      {"no budget", 1000, 1000, 3, 640, 0, 640},
      // 64-bit sizes would overflow here.
      {"huge", 2'000'000'000, 2'000'000'000, 2'000'000'000, 0, 4'000'000'000, 256},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FramesSide(c.w, c.h, c.n, c.m, c.b), c.want) << c.what;
  }
}

}  // namespace
}  // namespace lumbra::imgfit
