#include "search/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "search/index.h"

namespace lumbra::search {
namespace {

TEST(StatsTest, EmptyStatsGiveTheSmallestDeviation) {
  search::Scale s = Stats{}.Scale();
  EXPECT_EQ(s.Mean, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(s.Bias, 0);
  EXPECT_EQ(s.Dev, 0.02);
}

TEST(StatsTest, EqualScoresGiveTheSmallestDeviation) {
  Stats st;
  for (int i = 0; i < 300; ++i) st.Add(Modality::kText, 0.4);
  search::Scale s = st.Scale();
  EXPECT_NEAR(s.Mean[1], 0.4, 1e-12);
  EXPECT_EQ(s.Dev, 0.02);
}

// A modality with fewer than 200 scores is measured against the pooled mean,
// its excess going into the bias.
TEST(StatsTest, FewScoresUseThePooledMean) {
  Stats st;
  std::vector<double> image, text;
  for (int i = 0; i < 150; ++i) image.push_back(0.5 + 0.001 * i);
  for (int i = 0; i < 500; ++i) text.push_back(0.2 + 0.0002 * i);
  for (double x : image) st.Add(Modality::kImage, x);
  for (double x : text) st.Add(Modality::kText, x);

  double sum_i = 0, sum_t = 0;
  for (double x : image) sum_i += x;
  for (double x : text) sum_t += x;
  double pooled = (sum_i + sum_t) / 650;
  double own_t = sum_t / 500;
  search::Scale s = st.Scale();
  EXPECT_NEAR(s.Mean[0], pooled, 1e-12);
  EXPECT_NEAR(s.Mean[1], own_t, 1e-12);
  EXPECT_NEAR(s.Mean[2], pooled, 1e-12);
  EXPECT_NEAR(s.Bias, (sum_i / 150 - pooled) * 150 / 650, 1e-12);

  // One spread for all: the distances from each score's level.
  double v = 0;
  for (double x : image) v += std::pow(x - pooled - s.Bias, 2);
  for (double x : text) v += std::pow(x - own_t - s.Bias, 2);
  EXPECT_NEAR(s.Dev, std::sqrt(v / 650), 1e-9);
  EXPECT_NEAR(s.Z(Modality::kText, own_t + s.Bias + s.Dev), 1, 1e-9);
}

TEST(StatsTest, WeightsMergesAndFavor) {
  Stats weighted, repeated, merged;
  weighted.AddWeighted(Modality::kAudio, 0.3, 4);
  for (int i = 0; i < 4; ++i) repeated.Add(Modality::kAudio, 0.3);
  EXPECT_DOUBLE_EQ(weighted.N[2], repeated.N[2]);
  EXPECT_DOUBLE_EQ(weighted.Sum[2], repeated.Sum[2]);
  EXPECT_DOUBLE_EQ(weighted.SumSq[2], repeated.SumSq[2]);

  merged.Add(Modality::kImage, 1);
  merged.Merge(weighted);
  merged.Merge(weighted);
  EXPECT_EQ(merged.N, (std::array<double, 3>{1, 0, 8}));
  EXPECT_DOUBLE_EQ(merged.Sum[2], 2.4);

  search::Scale s;
  s.Mean = {0.1, 0.2, 0.3};
  s.Dev = 0.05;
  double before = s.Z(Modality::kText, 0.4);
  s.Favor(Modality::kText, 1);
  EXPECT_DOUBLE_EQ(s.Mean[1], 0.2 - 0.05);
  EXPECT_DOUBLE_EQ(s.Z(Modality::kText, 0.4), before + 1);
}

// Rows: image rows, then text rows, then audio, with some deleted and some
// that do not set the scale.
TEST(StatsTest, SampleRowsSpreadsEvenly) {
  Index index = NewIndex(2, Storage::kInt8, 1400);
  std::vector<int8_t> codes = {1, 1};
  for (int i = 0; i < 1000; ++i) {
    index.AppendI8(i, 0, Modality::kImage, true, codes, 1);
  }
  for (int i = 0; i < 300; ++i) {
    index.AppendI8(1000 + i, 0, Modality::kText, true, codes, 1);
  }
  for (int i = 0; i < 50; ++i) {
    index.AppendI8(1300 + i, 0, Modality::kText, false, codes, 1);
  }
  index.AppendI8(1350, 0, Modality::kAudio, true, codes, 1);
  index.Delete(1350);

  SampleRowsResult picked = SampleRows(index, 512);
  ASSERT_EQ(picked.Rows.size(), 512u + 300u);
  ASSERT_EQ(picked.Weights.size(), picked.Rows.size());
  std::vector<int32_t> head(picked.Rows.begin(), picked.Rows.begin() + 5);
  EXPECT_EQ(head, (std::vector<int32_t>{0, 1, 3, 5, 7}));
  EXPECT_EQ(picked.Rows[511], 1000 * 511 / 512);
  for (int l = 0; l < 512; ++l) EXPECT_EQ(picked.Weights[l], 1.953125);
  for (int l = 0; l < 300; ++l) {
    EXPECT_EQ(picked.Rows[512 + l], 1000 + l);
    EXPECT_EQ(picked.Weights[512 + l], 1);
  }
  EXPECT_TRUE(SampleRows(index, 0).Rows.empty());
}

// The sample's scale is that of its weighted scores.
TEST(StatsTest, SampleScaleWeighsItsRows) {
  Sample sample{.Vecs = Matrix(4, Storage::kF16)};
  std::mt19937 rng(9);
  std::normal_distribution<float> normal;
  for (int r = 0; r < 30; ++r) {
    std::vector<float> v(4);
    for (auto& x : v) x = normal(rng);
    ASSERT_TRUE(sample.Vecs.Append(v));
    sample.Mod.push_back(static_cast<Modality>(r % 3));
    sample.Weight.push_back(10 + r);
  }
  std::vector<float> q = {0.5f, -0.5f, 0.5f, 0.5f};
  std::vector<float> scores(30);
  sample.Vecs.Score(sample.Vecs.Prepare(q), 0, 30, scores);
  Stats want;
  for (int r = 0; r < 30; ++r) {
    want.AddWeighted(sample.Mod[r], scores[r], sample.Weight[r]);
  }
  search::Scale got = sample.Scale(q);
  search::Scale expected = want.Scale();
  EXPECT_EQ(got.Mean, expected.Mean);
  EXPECT_EQ(got.Bias, expected.Bias);
  EXPECT_EQ(got.Dev, expected.Dev);
  EXPECT_GT(got.Dev, 0.02);
}

TEST(StatsTest, Preference) {
  struct Case {
    const char* text;
    Modality mod;
    bool found;
  };
  const Case kCases[] = {
      {"the scene where he talks about rain", Modality::kText, true},
      {"雪山镜头", Modality::kImage, true},
      {"他说到下雨", Modality::kText, true},
      {"shots of rain", Modality::kImage, false},  // whole words only
      {"The SCENE with a dog", Modality::kImage, true},
      {"she said", Modality::kText, true},
      {"", Modality::kImage, false},
  };
  for (const auto& c : kCases) {
    auto [mod, found] = Preference(c.text);
    EXPECT_EQ(mod, c.mod) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
  }
}

}  // namespace
}  // namespace lumbra::search
