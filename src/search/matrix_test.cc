#include "search/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "search/dot.h"

namespace lumbra::search {
namespace {

TEST(MatrixTest, StorageNames) {
  EXPECT_EQ(String(Storage::kInt8), "int8");
  EXPECT_EQ(String(Storage::kF16), "f16");
  EXPECT_EQ(String(Storage::kF32), "f32");
  EXPECT_EQ(String(Storage::kBit), "bit");
}

TEST(MatrixTest, AppendNeedsExactlyDimValues) {
  Matrix m(4, Storage::kF32);
  std::vector<float> three = {1, 2, 3};
  auto r = m.Append(three);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "search: vector of 3, matrix of 4");
  EXPECT_EQ(m.Rows(), 0u);
}

// Each storage stores a row its own way and decodes it back.
TEST(MatrixTest, AppendAndRowPerStorage) {
  const std::vector<float> v = {1, -0.5f, 0.25f, 0, 3, -3, 0.125f, 2};
  struct Case {
    Storage storage;
    std::vector<float> want;
    int64_t bytes;
  };
  const float s = 3.0f / 127;
  const Case kCases[] = {
      {Storage::kInt8,
       {s * 42, s * -21, s * 11, 0, s * 127, s * -127, s * 5, s * 85},
       8 + 4},
      {Storage::kF16, v, 16},
      {Storage::kF32, v, 32},
  };
  for (const auto& c : kCases) {
    Matrix m(8, c.storage);
    ASSERT_TRUE(m.Append(v));
    EXPECT_EQ(m.Rows(), 1u);
    EXPECT_EQ(m.Bytes(), c.bytes) << String(c.storage);
    std::vector<float> got(8, 7);
    m.Row(got, 0);
    EXPECT_EQ(got, c.want) << String(c.storage);
  }
}

TEST(MatrixTest, BitRows) {
  Matrix m(64, Storage::kBit);
  std::vector<float> v(64, 1.0f);
  v[3] = 0;
  v[5] = -0.0f;
  v[9] = NAN;
  v[10] = -1;
  ASSERT_TRUE(m.Append(v));
  EXPECT_EQ(m.Bytes(), 8);
  std::vector<float> opposite(64);
  for (size_t i = 0; i < v.size(); ++i) opposite[i] = v[i] > 0 ? -1.0f : 1.0f;
  ASSERT_TRUE(m.Append(opposite));

  std::vector<float> scores(2);
  m.Score(m.Prepare(v), 0, 2, scores);
  EXPECT_EQ(scores, (std::vector<float>{1, -1}));
  // A bit row decodes to nothing, and ScoreRows leaves its outputs.
  std::vector<float> dst(64, 7);
  m.Row(dst, 0);
  EXPECT_EQ(dst, std::vector<float>(64, 7));
  std::vector<float> out = {5};
  std::vector<int32_t> rows = {0};
  m.ScoreRows(m.Prepare(v), rows, out);
  EXPECT_EQ(out, std::vector<float>{5});
}

TEST(MatrixTest, ScoresPerStorage) {
  const std::vector<float> x = {0.5f, -0.25f, 1, 0.75f};
  const std::vector<float> y = {-1, 0.5f, 0.25f, 0.5f};
  const std::vector<float> q = {0.2f, 0.4f, -0.6f, 0.8f};
  float exact_x = DotF32(q, x), exact_y = DotF32(q, y);
  for (Storage storage : {Storage::kInt8, Storage::kF16, Storage::kF32}) {
    Matrix m(4, storage);
    ASSERT_TRUE(m.Append(x));
    ASSERT_TRUE(m.Append(y));
    Query prepared = m.Prepare(q);
    prepared.Offset = 0.5f;
    std::vector<float> scores(2);
    m.Score(prepared, 0, 2, scores);
    EXPECT_NEAR(scores[0], exact_x + 0.5f, 0.02) << String(storage);
    EXPECT_NEAR(scores[1], exact_y + 0.5f, 0.02) << String(storage);
    // ScoreRows writes in the order of the listed rows.
    std::vector<int32_t> rows = {1, 0, 1};
    std::vector<float> out(3);
    m.ScoreRows(prepared, rows, out);
    EXPECT_EQ(out, (std::vector<float>{scores[1], scores[0], scores[1]}));
  }
}

// The int8 score is the integer product of the codes, scaled by both scales.
TEST(MatrixTest, Int8ScoreIsScaledCodeProduct) {
  Matrix m(3, Storage::kInt8);
  ASSERT_TRUE(m.Append(std::vector<float>{1, -0.5f, 0.25f}));
  Query q = m.Prepare(std::vector<float>{0.5f, 0.5f});
  EXPECT_EQ(q.i8, (std::vector<int8_t>{127, 127, 0}));
  EXPECT_EQ(q.i8s, 0.5f / 127);
  std::vector<float> scores(1);
  m.Score(q, 0, 1, scores);
  float dot = static_cast<float>(127 * 127 + -64 * 127);
  EXPECT_EQ(scores[0], std::fma(1.0f / 127, dot * (0.5f / 127), 0.0f));
}

TEST(MatrixTest, AppendRowOfCopiesAsStored) {
  Matrix a(4, Storage::kInt8), b(4, Storage::kInt8);
  ASSERT_TRUE(a.Append(std::vector<float>{1, 2, 3, 4}));
  ASSERT_TRUE(a.Append(std::vector<float>{-4, 3, -2, 1}));
  ASSERT_TRUE(b.AppendRowOf(a, 1));
  EXPECT_EQ(b.Rows(), 1u);
  EXPECT_EQ(std::vector<int8_t>(b.Codes(0).begin(), b.Codes(0).end()),
            std::vector<int8_t>(a.Codes(1).begin(), a.Codes(1).end()));
  EXPECT_EQ(b.RowScale(0), a.RowScale(1));

  struct Case {
    int dim;
    Storage storage;
  };
  for (const Case& c : {Case{3, Storage::kInt8}, Case{4, Storage::kF16}}) {
    Matrix other(c.dim, c.storage);
    auto r = other.AppendRowOf(a, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "search: rows of another matrix");
    EXPECT_EQ(other.Rows(), 0u);
  }
}

// A copy shares the rows; appending to it leaves the original as it was.
TEST(MatrixTest, CopiesShareRowsAndAppendApart) {
  Matrix a(2, Storage::kF32, 4);
  ASSERT_TRUE(a.Append(std::vector<float>{1, 2}));
  Matrix b = a;
  EXPECT_TRUE(b.SharesWith(a));
  ASSERT_TRUE(b.Append(std::vector<float>{3, 4}));
  EXPECT_TRUE(b.SharesWith(a));  // room enough: no copy
  EXPECT_EQ(a.Rows(), 1u);
  EXPECT_EQ(a.Bytes(), 8);
  std::vector<float> row(2);
  b.Row(row, 1);
  EXPECT_EQ(row, (std::vector<float>{3, 4}));
}

}  // namespace
}  // namespace lumbra::search
