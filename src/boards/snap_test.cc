#include "boards/snap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "boards/snap_internal.h"

namespace lumbra::boards::snap_test {
namespace {

// Expects got equal to want, numbers within 1e-9.
void ExpectSnap(const Snap& got, const Snap& want, const std::string& what) {
  EXPECT_NEAR(got.DX, want.DX, 1e-9) << what;
  EXPECT_NEAR(got.DY, want.DY, 1e-9) << what;
  ASSERT_EQ(got.Guides.size(), want.Guides.size()) << what;
  for (size_t i = 0; i < want.Guides.size(); ++i) {
    const Guide& g = got.Guides[i];
    const Guide& w = want.Guides[i];
    EXPECT_EQ(g.Vertical, w.Vertical) << what << ", guide " << i;
    EXPECT_NEAR(g.At, w.At, 1e-9) << what << ", guide " << i;
    EXPECT_NEAR(g.From, w.From, 1e-9) << what << ", guide " << i;
    EXPECT_NEAR(g.To, w.To, 1e-9) << what << ", guide " << i;
  }
  ASSERT_EQ(got.Spacing.size(), want.Spacing.size()) << what;
  for (size_t i = 0; i < want.Spacing.size(); ++i) {
    const Spacing& s = got.Spacing[i];
    const Spacing& w = want.Spacing[i];
    EXPECT_EQ(s.Vertical, w.Vertical) << what << ", mark " << i;
    EXPECT_NEAR(s.A, w.A, 1e-9) << what << ", mark " << i;
    EXPECT_NEAR(s.B, w.B, 1e-9) << what << ", mark " << i;
    EXPECT_NEAR(s.At, w.At, 1e-9) << what << ", mark " << i;
  }
}

TEST(SnapMoveTest, Cases) {
  struct Case {
    const char* what;
    std::vector<Rect> others;
    Rect moving;
    double distance;
    Snap want;
  };
  const Case kCases[] = {
      {"no other boxes", {}, {5, 5, 10, 10}, 6, {}},
      {"the gap to a neighbour takes a present gap",
       {{0, 0, 100, 100}, {150, 0, 100, 100}},
       {296, 0, 100, 100},
       6,
       {.DX = 4,
        .Guides = {{false, 0, 0, 400},
                   {false, 50, 0, 400},
                   {false, 100, 0, 400}},
        .Spacing = {{false, 250, 300, 50}}}},
      {"the same, stacked",
       {{0, 0, 100, 100}, {0, 150, 100, 100}},
       {0, 296, 100, 100},
       6,
       {.DY = 4,
        .Guides = {{true, 0, 0, 400}, {true, 50, 0, 400}, {true, 100, 0, 400}},
        .Spacing = {{true, 250, 300, 50}}}},
      {"a left edge 3 to the right",
       {{0, 0, 50, 50}},
       {3, 200, 80, 40},
       6,
       {.DX = -3, .Guides = {{true, 0, 0, 240}}}},
      {"an alignment wins a tie with a gap",
       {{0, 0, 100, 100}, {150, 0, 100, 100}, {292, 500, 0, 0}},
       {296, 0, 100, 100},
       6,
       {.DX = -4,
        .Guides = {{false, 0, 0, 392},
                   {false, 50, 0, 392},
                   {false, 100, 0, 392},
                   {true, 292, 0, 500}}}},
      {"a nearer gap beats an alignment",
       {{0, 0, 100, 100}, {150, 0, 100, 100}, {291, 500, 0, 0}},
       {296, 0, 100, 100},
       6,
       {.DX = 4,
        .Guides = {{false, 0, 0, 400},
                   {false, 50, 0, 400},
                   {false, 100, 0, 400}},
        .Spacing = {{false, 250, 300, 50}}}},
      {"centred between two neighbours",
       {{0, 0, 100, 100}, {300, 0, 100, 100}},
       {148, 0, 100, 100},
       6,
       {.DX = 2,
        .Guides = {{false, 0, 0, 400},
                   {false, 50, 0, 400},
                   {false, 100, 0, 400}},
        .Spacing = {{false, 100, 150, 50}, {false, 250, 300, 50}}}},
      {"sides equal within 0.01 are both marked",
       {{0, 0, 100, 100}, {240.005, 0, 100, 100}},
       {140, 0, 60, 100},
       0,
       {.Guides = {{false, 0, 0, 340.005},
                   {false, 50, 0, 340.005},
                   {false, 100, 0, 340.005}},
        .Spacing = {{false, 100, 140, 50}, {false, 200, 240.005, 50}}}},
      {"boxes that only touch across do not face",
       {{0, 0, 100, 100}, {150, 100, 100, 100}},
       {296, 100, 100, 100},
       6,
       {.Guides = {{false, 100, 0, 396},
                   {false, 150, 150, 396},
                   {false, 200, 150, 396}}}},
      {"beyond the distance nothing snaps",
       {{0, 0, 100, 100}},
       {107, 207, 50, 50},
       6,
       {}},
  };
  for (const auto& c : kCases)
    ExpectSnap(SnapMove(c.others, c.moving, c.distance), c.want, c.what);
}

TEST(SnapEdgesTest, Cases) {
  struct Case {
    const char* what;
    std::vector<Rect> others;
    std::vector<double> xs, ys;
    Rect moving;
    double distance;
    Snap want;
  };
  const Case kCases[] = {
      {"no gaps, only the given values",
       {{0, 0, 100, 100}, {150, 0, 100, 100}},
       {396},
       {0, 100},
       {296, 0, 100, 100},
       6,
       {.Guides = {{false, 0, 0, 396}, {false, 100, 0, 396}}}},
      {"the first box wins a tie",
       {{7, 50, 0, 0}, {13, 50, 0, 0}},
       {10},
       {},
       {10, 0, 0, 0},
       6,
       {.DX = -3, .Guides = {{true, 7, 0, 50}}}},
      {"the first box wins a tie, swapped",
       {{13, 50, 0, 0}, {7, 50, 0, 0}},
       {10},
       {},
       {10, 0, 0, 0},
       6,
       {.DX = 3, .Guides = {{true, 13, 0, 50}}}},
      {"the first value wins a tie",
       {{13, 50, 0, 0}},
       {16, 10},
       {},
       {10, 0, 0, 0},
       6,
       {.DX = -3, .Guides = {{true, 13, 0, 50}}}},
      {"the left edge before the right",
       {{7, 50, 12, 0}},
       {10},
       {},
       {10, 0, 0, 0},
       6,
       {.DX = -3, .Guides = {{true, 7, 0, 50}}}},
      {"the centre before the right",
       {{1, 50, 12, 0}},
       {10},
       {},
       {10, 0, 0, 0},
       6,
       {.DX = -3, .Guides = {{true, 7, 0, 50}}}},
      {"one guide per rounded position, at the first",
       {{10.001, 0, 0, 10}, {10.004, 50, 0, 10}},
       {10.002},
       {},
       {10.002, 20, 0, 5},
       0,
       {.Guides = {{true, 10.001, 0, 60}}}},
  };
  for (const auto& c : kCases) {
    ExpectSnap(SnapEdges(c.others, c.xs, c.ys, c.moving, c.distance), c.want,
               c.what);
  }
}

// The gaps as defined, every box against every other.
std::vector<double> GapsByPairs(const std::vector<Rect>& boxes, bool along_y) {
  auto start = [&](const Rect& r) { return along_y ? r.Y : r.X; };
  auto end = [&](const Rect& r) { return along_y ? r.Bottom() : r.Right(); };
  auto cross_start = [&](const Rect& r) { return along_y ? r.X : r.Y; };
  auto cross_end = [&](const Rect& r) {
    return along_y ? r.Right() : r.Bottom();
  };
  std::vector<double> out;
  for (size_t i = 0; i < boxes.size(); ++i) {
    bool found = false;
    double nearest = 0;
    for (size_t j = 0; j < boxes.size(); ++j) {
      const Rect& a = boxes[i];
      const Rect& b = boxes[j];
      bool face =
          cross_start(a) < cross_end(b) && cross_start(b) < cross_end(a);
      if (j == i || !face || start(b) < end(a)) continue;
      if (!found || start(b) - end(a) < nearest) nearest = start(b) - end(a);
      found = true;
    }
    if (found && nearest > 0) out.push_back(nearest);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SnapGapsTest, MatchesEveryPair) {
  // Boxes on a coarse lattice, so that edges meet, touch and tie often, with
  // some of no width or height.
  uint64_t s = 12345;
  auto next = [&](int n) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<double>(s % static_cast<uint64_t>(n));
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<Rect> boxes;
    int n = static_cast<int>(next(12));
    for (int i = 0; i < n; ++i) {
      boxes.push_back(
          {next(10) * 10, next(10) * 10, next(5) * 10, next(5) * 10});
    }
    for (bool along_y : {false, true}) {
      EXPECT_EQ(internal::gaps(boxes, along_y), GapsByPairs(boxes, along_y))
          << "round " << round << (along_y ? ", along y" : ", along x");
    }
  }
  EXPECT_EQ(
      internal::gaps(
          {{0, 0, 10, 10}, {20, 0, 10, 10}, {20, 5, 10, 10}, {40, 0, 5, 10}},
          false),
      (std::vector<double>{10, 10, 10}))
      << "duplicates stay; the nearest facing box counts";
}

}  // namespace
}  // namespace lumbra::boards::snap_test
