#include "search/index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "search/dot.h"

namespace lumbra::search {
namespace {

std::vector<float> RandomVector(std::mt19937& rng, int dim) {
  std::normal_distribution<float> normal;
  std::vector<float> v(dim);
  for (auto& x : v) x = normal(rng);
  return v;
}

// An int8 index of n random rows: item r / 3, modality r % 3, every row
// setting the scale.
Index RandomIndex(size_t n, int dim = 16, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  Index index = NewIndex(dim, Storage::kInt8, n);
  for (size_t r = 0; r < n; ++r) {
    EXPECT_TRUE(index.Append(static_cast<int64_t>(r + 1),
                             static_cast<uint32_t>(r / 3),
                             static_cast<Modality>(r % 3), true,
                             RandomVector(rng, dim)));
  }
  return index;
}

std::vector<int32_t> TopRows(const ScanResult& res) {
  std::vector<int32_t> rows;
  for (const Cand& c : res.Top) rows.push_back(c.Row);
  return rows;
}

TEST(IndexTest, BitsetGrowsAndReadsZeroBeyond) {
  Bitset b;
  EXPECT_FALSE(b.Has(0));
  EXPECT_FALSE(b.Has(1'000'000));
  b.Set(130);
  EXPECT_EQ(b.w.size(), 3u);
  EXPECT_TRUE(b.Has(130));
  EXPECT_FALSE(b.Has(129));
  EXPECT_FALSE(b.Has(131));
  EXPECT_FALSE(b.Has(194));
  b.Set(0);
  b.Set(63);
  EXPECT_TRUE(b.Has(0));
  EXPECT_TRUE(b.Has(63));
  EXPECT_EQ(b.w.size(), 3u);
}

TEST(IndexTest, TopKKeepsTheBestAndTheEarlierOfEquals) {
  topK top(2);
  top.push({0, 0.5f});
  top.push({1, 0.9f});
  top.push({2, 0.5f});  // equal to the smallest held: refused
  top.push({3, 0.1f});
  auto sorted = top.sorted();
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0].Row, 1);
  EXPECT_EQ(sorted[1].Row, 0);
  EXPECT_TRUE(top.heap().empty());

  topK none(0);
  none.push({0, 1});
  EXPECT_TRUE(none.sorted().empty());

  // Many candidates in scrambled order come out in descending score.
  topK many(50);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u;
  std::vector<float> all;
  for (int i = 0; i < 1000; ++i) {
    float s = u(rng);
    all.push_back(s);
    many.push({i, s});
  }
  std::sort(all.rbegin(), all.rend());
  auto best = many.sorted();
  ASSERT_EQ(best.size(), 50u);
  for (size_t i = 0; i < best.size(); ++i) EXPECT_EQ(best[i].Score, all[i]);
}

TEST(IndexTest, ScanRanges) {
  struct Case {
    size_t rows;
    int workers;
    std::vector<std::pair<size_t, size_t>> want;
  };
  const Case kCases[] = {
      {10'000, 8, {{0, 3333}, {3333, 6666}, {6666, 10'000}}},
      {0, 8, {{0, 0}}},
      {4095, 8, {{0, 4095}}},
      {4096, 8, {{0, 2048}, {2048, 4096}}},
      {100'000, 1, {{0, 100'000}}},
      {100'000, 0, {{0, 100'000}}},
      {9, 4, {{0, 9}}},
  };
  for (const auto& c : kCases) {
    std::vector<std::pair<size_t, size_t>> got;
    for (const ScanRange& r : ScanRanges(c.rows, c.workers)) {
      got.emplace_back(r.begin, r.end);
    }
    EXPECT_EQ(got, c.want) << c.rows << " rows, " << c.workers << " workers";
  }
  EXPECT_EQ(ScanRanges(1'000'000, 8).size(), 8u);
}

TEST(IndexTest, EmptyIndexScans) {
  Index index = NewIndex(8, Storage::kInt8, 0);
  auto q = index.PrepareQuery(std::vector<float>(8, 1));
  ASSERT_TRUE(q);
  ScanResult res = index.Scan(*q, {.Workers = 4, .K = 10});
  EXPECT_TRUE(res.Scores.empty());
  EXPECT_TRUE(res.Top.empty());
  EXPECT_EQ(res.Stats.N, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(res.Stats.Sum, (std::array<double, 3>{0, 0, 0}));
}

// Scanning 10,000 rows on three tasks finds what one task finds: every
// score, the same best candidates, the same counts.
TEST(IndexTest, ScanOnTasksMatchesOneTask) {
  Index index = RandomIndex(10'000);
  std::mt19937 rng(5);
  auto q = index.PrepareQuery(RandomVector(rng, 16));
  ASSERT_TRUE(q);
  ScanResult one = index.Scan(*q, {.Workers = 1, .K = 100});
  ScanResult three = index.Scan(*q, {.Workers = 8, .K = 100});
  EXPECT_EQ(one.Scores, three.Scores);
  ASSERT_EQ(one.Top.size(), 100u);
  ASSERT_EQ(three.Top.size(), 100u);
  for (size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(one.Top[i].Score, three.Top[i].Score) << i;
  }
  // The best is the highest score of all.
  EXPECT_EQ(one.Top[0].Score,
            *std::max_element(one.Scores.begin(), one.Scores.end()));
  EXPECT_EQ(three.Stats.N, (std::array<double, 3>{3334, 3333, 3333}));
  for (int m = 0; m < 3; ++m) {
    EXPECT_NEAR(one.Stats.Sum[m], three.Stats.Sum[m], 1e-6);
    EXPECT_NEAR(one.Stats.SumSq[m], three.Stats.SumSq[m], 1e-6);
  }
}

TEST(IndexTest, ScanWithKZeroStillScoresAndSums) {
  Index index = RandomIndex(30);
  auto q = index.PrepareQuery(std::vector<float>(16, 1));
  ASSERT_TRUE(q);
  ScanResult res = index.Scan(*q, {.K = 0});
  EXPECT_TRUE(res.Top.empty());
  EXPECT_EQ(res.Scores.size(), 30u);
  EXPECT_EQ(res.Stats.N, (std::array<double, 3>{10, 10, 10}));
}

// A deleted row is scored but never returned nor counted; a row of an item
// outside Allowed is counted but never returned; a row that does not set the
// scale is returned but not counted.
TEST(IndexTest, DeletedAllowedAndScaleRows) {
  Index index = NewIndex(4, Storage::kInt8, 4);
  std::vector<float> v = {1, 0.5f, 0.25f, 0};
  ASSERT_TRUE(index.Append(1, 10, Modality::kImage, true, v));  // deleted
  ASSERT_TRUE(index.Append(2, 20, Modality::kText, true, v));   // not allowed
  ASSERT_TRUE(index.Append(3, 30, Modality::kText, false, v));  // no scale
  ASSERT_TRUE(index.Append(4, 40, Modality::kAudio, true, v));
  index.Delete(0);
  EXPECT_EQ(index.Mod(0), Modality::kDeleted);
  Bitset allowed;
  for (uint32_t item : {10u, 30u, 40u}) allowed.Set(item);
  auto q = index.PrepareQuery(v);
  ASSERT_TRUE(q);
  for (int workers : {1, 4}) {
    ScanResult res = index.Scan(
        *q, {.Workers = workers, .K = 10, .Allowed = &allowed});
    std::vector<int32_t> rows = TopRows(res);  // equal scores: any order
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int32_t>{2, 3}));
    ASSERT_EQ(res.Scores.size(), 4u);
    EXPECT_NEAR(res.Scores[0], 1, 0.01);  // scored all the same
    EXPECT_EQ(res.Stats.N, (std::array<double, 3>{0, 1, 1}));
    EXPECT_NEAR(res.Stats.Sum[1], res.Scores[1], 1e-6);
    EXPECT_NEAR(res.Stats.SumSq[2], res.Scores[3] * res.Scores[3], 1e-6);
  }
  // Without Allowed every live row may be returned.
  ScanResult all = index.Scan(*q, {.K = 10});
  EXPECT_EQ(all.Top.size(), 3u);
}

TEST(IndexTest, ScanReusesAScoresListWithRoom) {
  Index index = RandomIndex(50);
  auto q = index.PrepareQuery(std::vector<float>(16, 1));
  ASSERT_TRUE(q);
  std::vector<float> room;
  room.reserve(64);
  const float* buffer = room.data();
  ScanResult res = index.Scan(*q, {.K = 5, .Scores = std::move(room)});
  EXPECT_EQ(res.Scores.data(), buffer);
  EXPECT_EQ(res.Scores.size(), 50u);
}

TEST(IndexTest, AppendBringsToUnitLengthAndPrepareChecksLength) {
  Index index = NewIndex(2, Storage::kF32, 1);
  ASSERT_TRUE(index.Append(7, 1, Modality::kImage, true,
                           std::vector<float>{3, 4, 99}));  // beyond Dim: unused
  std::vector<float> row(2);
  index.Coarse().Row(row, 0);
  EXPECT_FLOAT_EQ(row[0], 0.6f);
  EXPECT_FLOAT_EQ(row[1], 0.8f);
  EXPECT_EQ(index.Seg(0), 7);
  EXPECT_EQ(index.Bytes(), 8 + 14);

  auto short_vec = index.Append(8, 1, Modality::kImage, true,
                                std::vector<float>{1});
  ASSERT_FALSE(short_vec);
  EXPECT_EQ(short_vec.error().Message(), "search: vector of 1, matrix of 2");
  EXPECT_EQ(index.Rows(), 1u);
  auto short_query = index.PrepareQuery(std::vector<float>{1});
  ASSERT_FALSE(short_query);
  EXPECT_EQ(short_query.error().Message(), "search: vector of 1, matrix of 2");
}

// With a centre, rows store x − c and the query's product with c becomes the
// offset, so scores are the products with the unit vectors themselves.
TEST(IndexTest, CenterMovesIntoTheOffset) {
  Index index = NewIndex(3, Storage::kF32, 2);
  index.SetCenter({0.1f, 0.2f, 0.3f});
  std::vector<float> x = {1, 2, 2};
  ASSERT_TRUE(index.Append(1, 1, Modality::kText, true, x));
  std::vector<float> q = {0, 3, 4};
  auto prepared = index.PrepareQuery(q);
  ASSERT_TRUE(prepared);
  EXPECT_NEAR(prepared->Offset, 0.6 * 0.2 + 0.8 * 0.3, 1e-6);
  ScanResult res = index.Scan(*prepared, {.K = 1});
  float want = (0 * 1 + 0.6f * 2 + 0.8f * 2) / 3;
  EXPECT_NEAR(res.Scores[0], want, 1e-6);
}

}  // namespace
}  // namespace lumbra::search
