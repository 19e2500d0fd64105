#include "boards/outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "boards/outline_internal.h"

namespace lumbra::boards {
namespace {

void ExpectAt(const Point& got, double x, double y, const std::string& what) {
  EXPECT_NEAR(got.X, x, 1e-9) << what;
  EXPECT_NEAR(got.Y, y, 1e-9) << what;
  EXPECT_EQ(got.W, 0) << what;
}

TEST(OutlineTest, SimpleFiguresHaveNoPoints) {
  for (const char* kind : {"rect", "roundrect", "ellipse", "diamond",
                           "triangle", "", "hexagon", "Star"}) {
    EXPECT_TRUE(Outline(kind, 0, 0, 100, 100).empty()) << kind;
  }
}

TEST(OutlineTest, StarTouchesEverySide) {
  const std::vector<Point> star = Outline(kShapeStar, 0, 0, 100, 100);
  ASSERT_EQ(star.size(), 10u);
  ExpectAt(star[0], 50, 0, "the top tip");
  EXPECT_NEAR(star[8].X, 0, 1e-9) << "the left tip";
  EXPECT_NEAR(star[2].X, 100, 1e-9) << "the right tip";
  EXPECT_NEAR(star[4].Y, 100, 1e-9) << "the lower tips";
  EXPECT_NEAR(star[6].Y, 100, 1e-9);
  for (int j = 1; j < 5; ++j) {
    EXPECT_NEAR(star[j].X + star[10 - j].X, 100, 1e-9)
        << "mirrored about the middle " << j;
    EXPECT_NEAR(star[j].Y, star[10 - j].Y, 1e-9);
  }
  // A flat box stretches the star on each axis on its own.
  const std::vector<Point> flat = Outline(kShapeStar, 10, 20, 200, 50);
  ExpectAt(flat[0], 110, 20, "the top tip of a flat star");
  EXPECT_NEAR(flat[8].X, 10, 1e-9);
  EXPECT_NEAR(flat[2].X, 210, 1e-9);
  EXPECT_NEAR(flat[4].Y, 70, 1e-9);
}

TEST(OutlineTest, Bubble) {
  const std::vector<Point> bubble = Outline(kShapeBubble, 0, 0, 100, 100);
  ASSERT_EQ(bubble.size(), 31u);
  const double rb = 17.6;
  ExpectAt(bubble[0], 0, rb, "the top-left arc starts on the left edge");
  ExpectAt(bubble[6], rb, 0, "and ends on the top edge");
  ExpectAt(bubble[13], 100, rb, "the top-right arc ends on the right edge");
  ExpectAt(bubble[20], 100 - rb, 80,
           "the bottom-right arc ends on the body's bottom");
  ExpectAt(bubble[21], 42, 80, "the tail's right foot");
  ExpectAt(bubble[22], 16, 100, "the tail's tip");
  ExpectAt(bubble[23], 24, 80, "the tail's left foot");
  ExpectAt(bubble[30], 0, 80 - rb, "the bottom-left arc ends on the left edge");
  for (size_t i = 0; i < bubble.size(); ++i) {
    if (i == 22) continue;
    EXPECT_LE(bubble[i].Y, 80 + 1e-9) << "the body ends at 80: point " << i;
  }

  // The radius comes from the smaller of the width and the body's height.
  const std::vector<Point> wide = Outline(kShapeBubble, 10, 10, 300, 50);
  ExpectAt(wide[0], 10, 10 + 0.22 * 40, "a wide bubble");
  ExpectAt(wide[22], 10 + 0.16 * 300, 60, "a wide bubble's tail");
}

TEST(FitPointsTest, FillsTheBox) {
  const std::vector<Point> got =
      internal::fitPoints({{-1, 3, 2}, {1, 5, 2}, {0, 4, 2}}, 10, 20, 100, 50);
  ASSERT_EQ(got.size(), 3u);
  ExpectAt(got[0], 10, 20, "the smallest corner");
  ExpectAt(got[1], 110, 70, "the largest corner");
  ExpectAt(got[2], 60, 45, "between");

  const std::vector<Point> level =
      internal::fitPoints({{0, 5, 0}, {10, 5, 0}, {20, 5, 0}}, 1, 2, 100, 50);
  ASSERT_EQ(level.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    ExpectAt(level[i], 1 + 50.0 * i, 2, "on one line");

  EXPECT_TRUE(internal::fitPoints({}, 0, 0, 10, 10).empty());
}

TEST(DashesTest, Lines) {
  struct Case {
    const char* what;
    double x1, y1, x2, y2, width;
    std::vector<Dash> want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case kCases[] = {
      {"width 1: the last dash cut at the end",
       0,
       0,
       10,
       0,
       1,
       {{0, 0, 4, 0}, {7, 0, 10, 0}}},
      {"width 2: the next dash would begin at 10.4",
       0,
       0,
       10,
       0,
       2,
       {{0, 0, 6, 0}}},
      {"thin lines keep dashes of 4 and gaps of 3",
       0,
       0,
       10,
       0,
       0.5,
       {{0, 0, 4, 0}, {7, 0, 10, 0}}},
      {"no dash begins at the end",
       0,
       0,
       14,
       0,
       1,
       {{0, 0, 4, 0}, {7, 0, 11, 0}}},
      {"from the start, backwards",
       10,
       5,
       0,
       5,
       1,
       {{10, 5, 6, 5}, {3, 5, 0, 5}}},
      {"ends that coincide", 3, 3, 3, 3, 1, {}},
      {"a width that is no number", 0, 0, 10, 0, nan, {}},
      {"an end that is no number", 0, 0, nan, 0, 1, {}},
      {"an endless line", 0, 0, inf, 0, 1, {}},
  };
  for (const auto& c : kCases) {
    const std::vector<Dash> got = Dashes(c.x1, c.y1, c.x2, c.y2, c.width);
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].X1, c.want[i].X1, 1e-9) << c.what << " " << i;
      EXPECT_NEAR(got[i].Y1, c.want[i].Y1, 1e-9) << c.what << " " << i;
      EXPECT_NEAR(got[i].X2, c.want[i].X2, 1e-9) << c.what << " " << i;
      EXPECT_NEAR(got[i].Y2, c.want[i].Y2, 1e-9) << c.what << " " << i;
    }
  }

  // A slanted line of length 50: dashes begin every 7 units, the eighth at
  // 49 ends exactly on the end point.
  const std::vector<Dash> slanted = Dashes(0, 0, 30, 40, 1);
  ASSERT_EQ(slanted.size(), 8u);
  EXPECT_NEAR(slanted[0].X2, 2.4, 1e-9);
  EXPECT_NEAR(slanted[0].Y2, 3.2, 1e-9);
  EXPECT_EQ(slanted[7].X2, 30);
  EXPECT_EQ(slanted[7].Y2, 40);
}

}  // namespace
}  // namespace lumbra::boards
