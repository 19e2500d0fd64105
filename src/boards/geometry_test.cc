#include "boards/geometry.h"

#include <gtest/gtest.h>

#include "boards/testing_test.h"

namespace lumbra::boards {
namespace {

using testing::ExpectNear;

TEST(RectTest, Tests) {
  struct Case {
    const char* what;
    bool got;
    bool want;
  };
  const Rect a{0, 0, 10, 10};
  const Rect right_of_a{10, 0, 5, 5};
  const Case kCases[] = {
      {"empty: no width, some height", Rect{0, 0, 0, 10}.Empty(), false},
      {"empty: zero", Rect{0, 0, 0, 0}.Empty(), true},
      {"empty: negative width", Rect{5, 5, -1, 0}.Empty(), true},
      {"contains the bottom-right corner", a.Contains(10, 10), true},
      {"contains the top-left corner", a.Contains(0, 0), true},
      {"contains a point past the edge", a.Contains(10.001, 5), false},
      {"a shared edge does not overlap", a.Overlaps(right_of_a), false},
      {"a shared edge intersects", a.Intersects(right_of_a), true},
      {"overlapping boxes overlap", a.Overlaps(Rect{9, 9, 5, 5}), true},
      {"apart boxes do not intersect", a.Intersects(Rect{11, 0, 1, 1}), false},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(RectTest, Arithmetic) {
  struct Case {
    const char* what;
    Rect got;
    Rect want;
  };
  const Case kCases[] = {
      {"union with a zero box", Rect{}.Union({5, 5, 1, 1}), {5, 5, 1, 1}},
      {"union of a box and zero", Rect{5, 5, 1, 1}.Union({}), {5, 5, 1, 1}},
      {"union of two boxes", Rect{-2, 0, 1, 1}.Union({3, 4, 1, 1}), {-2, 0, 6, 5}},
      {"moved", Rect{1, 2, 3, 4}.Moved(10, -2), {11, 0, 3, 4}},
      {"inset grows", Rect{1, 2, 3, 4}.Inset(1), {0, 1, 5, 6}},
      {"negative inset shrinks", Rect{0, 0, 10, 10}.Inset(-2), {2, 2, 6, 6}},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want) << c.what;
  Rect r{1, 2, 3, 4};
  EXPECT_EQ(r.Right(), 4);
  EXPECT_EQ(r.Bottom(), 6);
  EXPECT_EQ(r.CX(), 2.5);
  EXPECT_EQ(r.CY(), 4);
  library::BoardNode node{.ID = "n", .Rotation = 30};
  r.Set(node);
  EXPECT_EQ(node, (library::BoardNode{.ID = "n", .X = 1, .Y = 2, .W = 3, .H = 4, .Rotation = 30}));
}

TEST(ViewTest, ScreenAndBoardPointsRoundTrip) {
  const View kViews[] = {
      {.CX = 10, .CY = -20, .Zoom = 2.5, .W = 800, .H = 600},
      {.CX = 0, .CY = 0, .Zoom = 0.1, .W = 100, .H = 50},
      {.CX = 5, .CY = 5, .Zoom = 0, .W = 800, .H = 600},
  };
  for (const View& v : kViews) {
    for (Pos p : {Pos{0, 0}, Pos{123.5, -7}, Pos{-1e4, 3e3}}) {
      Pos screen = v.ToBox(p.X, p.Y);
      ExpectNear(v.ToCanvas(screen.X, screen.Y), p, "round trip");
    }
  }
  // Zoom 0 converts at scale 1.
  View zero{.CX = 5, .CY = 5, .Zoom = 0, .W = 800, .H = 600};
  EXPECT_EQ(zero.Scale(), 1);
  EXPECT_EQ(zero.ToBox(6, 5), (Pos{401, 300}));
}

TEST(ViewTest, BoxesAndPanning) {
  View v{.CX = 100, .CY = 50, .Zoom = 2, .W = 800, .H = 600};
  EXPECT_EQ(v.RectToBox({100, 50, 10, 20}), (Rect{400, 300, 20, 40}));
  EXPECT_EQ(v.Visible(), (Rect{-100, -100, 400, 300}));
  EXPECT_EQ(v.Pan(20, -10), (View{.CX = 110, .CY = 45, .Zoom = 2, .W = 800, .H = 600}));
  View stored{.CX = 0, .CY = 0, .Zoom = 0, .W = 800, .H = 600};
  EXPECT_EQ(stored.Pan(10, 10).Zoom, 0) << "a stored zoom of 0 stays 0";
}

TEST(ViewTest, Zoom) {
  struct Case {
    double z, want;
  };
  const Case kCases[] = {{0.01, 0.1}, {20, 8}, {2, 2}, {0.1, 0.1}, {8, 8}};
  for (const auto& c : kCases) EXPECT_EQ(ClampZoom(c.z), c.want) << c.z;

  View v{.CX = 10, .CY = 20, .Zoom = 1, .W = 800, .H = 600};
  View mid = v.ZoomAt(3, 400, 300);
  EXPECT_EQ(mid.CX, 10);
  EXPECT_EQ(mid.CY, 20);
  EXPECT_EQ(mid.Zoom, 3);
  EXPECT_EQ(v.ZoomAt(100, 400, 300).Zoom, 8);
  // The board point under the pointer stays under it.
  Pos under = v.ToCanvas(650, 120);
  View zoomed = v.ZoomAt(2.5, 650, 120);
  ExpectNear(zoomed.ToBox(under.X, under.Y), {650, 120}, "point under the pointer");
}

TEST(ViewTest, Fit) {
  View v{.CX = 0, .CY = 0, .Zoom = 1, .W = 800, .H = 600};
  struct Case {
    const char* what;
    Rect r;
    double margin, max;
    View want;
  };
  const Case kCases[] = {
      {"200 by 100, max 8", {0, 0, 200, 100}, 0, 8, {100, 50, 4, 800, 600}},
      {"200 by 100, never enlarged", {0, 0, 200, 100}, 0, 1, {100, 50, 1, 800, 600}},
      {"margin", {0, 0, 200, 100}, 100, 8, {100, 50, 3, 800, 600}},
      {"zero size", {10, 20, 0, 0}, 0, 8, {10, 20, 1, 800, 600}},
      {"horizontal line", {0, 0, 100, 0}, 0, 8, {50, 0, 800.0 / 102, 800, 600}},
      {"huge box", {0, 0, 1e6, 1e6}, 0, 8, {5e5, 5e5, 0.1, 800, 600}},
  };
  for (const auto& c : kCases) {
    View got = v.Fit(c.r, c.margin, c.max);
    EXPECT_DOUBLE_EQ(got.CX, c.want.CX) << c.what;
    EXPECT_DOUBLE_EQ(got.CY, c.want.CY) << c.what;
    EXPECT_DOUBLE_EQ(got.Zoom, c.want.Zoom) << c.what;
    EXPECT_EQ(got.W, 800) << c.what;
    EXPECT_EQ(got.H, 600) << c.what;
  }
}

TEST(ViewTest, FitIn) {
  View v{.CX = 0, .CY = 0, .Zoom = 1, .W = 800, .H = 600};
  Rect r{0, 0, 200, 100};
  EXPECT_EQ(v.FitIn(r, 0, 0, 0, 0, 24, 1), v.Fit(r, 24, 1));
  View left = v.FitIn(r, 0, 0, 0, 100, 0, 1);
  Pos centre = left.ToBox(r.CX(), r.CY());
  EXPECT_DOUBLE_EQ(centre.X, 450) << "50 right of the middle";
  EXPECT_DOUBLE_EQ(centre.Y, 300);
  EXPECT_EQ(left.W, 800);
  // The free area, not the viewport, decides the zoom.
  View tight = v.FitIn(r, 56, 200, 70, 0, 0, 8);
  EXPECT_DOUBLE_EQ(tight.Zoom, 3);
  Pos c = tight.ToBox(r.CX(), r.CY());
  EXPECT_DOUBLE_EQ(c.X, 300);
  EXPECT_DOUBLE_EQ(c.Y, 56 + (600 - 56 - 70) / 2.0);
}

}  // namespace
}  // namespace lumbra::boards
