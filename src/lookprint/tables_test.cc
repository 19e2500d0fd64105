#include "lookprint/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace lumbra::lookprint {
namespace {

TEST(TablesTest, BitRowsHoldDistinctPositions) {
  const BitTables& t = LookBitTables();
  std::set<std::vector<uint8_t>> rows;
  for (const auto& row : t) {
    std::set<int> seen(row.begin(), row.end());
    EXPECT_EQ(seen.size(), static_cast<size_t>(kBitsPerTable));
    EXPECT_LT(*seen.rbegin(), 64);
    rows.insert(std::vector<uint8_t>(row.begin(), row.end()));
  }
  EXPECT_EQ(rows.size(), static_cast<size_t>(kBitTables));
  // Each position lands in some row: the shuffles cover all 64.
  std::set<int> all;
  for (const auto& row : t) all.insert(row.begin(), row.end());
  EXPECT_EQ(all.size(), 64u);
}

TEST(TablesTest, PlanesAreStandardNormal) {
  const auto& planes = LshPlanes();
  ASSERT_EQ(planes.size(), static_cast<size_t>(kPlanes));
  double sum = 0, squares = 0, beyond3 = 0;
  for (const auto& plane : planes) {
    for (float v : plane) {
      ASSERT_TRUE(std::isfinite(v));
      sum += v;
      squares += double{v} * v;
      if (std::abs(v) > 3) ++beyond3;
    }
  }
  const double n = kPlanes * kPlaneDims;
  EXPECT_NEAR(sum / n, 0, 0.03);
  EXPECT_NEAR(squares / n, 1, 0.03);
  EXPECT_NEAR(beyond3 / n, 0.0027, 0.0015);
}

// The tables are fixed: prints and indexes stored by one build are read by
// the next. These values pin the generator, the seeds and the steps.
TEST(TablesTest, SameInEveryBuild) {
  constexpr std::array<uint8_t, 6> kPinnedFirst = {37, 18, 48, 52, 16, 24};
  constexpr std::array<uint8_t, 6> kPinnedLast = {23, 13, 5, 0, 56, 43};
  constexpr float kPinnedPlane00 = 1.70813107f;
  constexpr float kPinnedPlaneEnd = -0.740531147f;
  const BitTables& t = LookBitTables();
  const std::array<uint8_t, 6> first = {t[0][0], t[0][1], t[0][2],
                                        t[0][3], t[0][4], t[0][5]};
  const std::array<uint8_t, 6> last = {t[19][18], t[19][19], t[19][20],
                                       t[19][21], t[19][22], t[19][23]};
  EXPECT_EQ(first, kPinnedFirst);
  EXPECT_EQ(last, kPinnedLast);
  EXPECT_FLOAT_EQ(LshPlanes()[0][0], kPinnedPlane00);
  EXPECT_FLOAT_EQ(LshPlanes()[63][767], kPinnedPlaneEnd);
}

}  // namespace
}  // namespace lumbra::lookprint
