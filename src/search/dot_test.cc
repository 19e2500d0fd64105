#include "search/dot.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "search/dot_internal.h"
#include "search/vecbytes.h"

namespace lumbra::search {
namespace {

int32_t PlainDotI8(const std::vector<int8_t>& a, const std::vector<int8_t>& b) {
  int32_t s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

TEST(DotTest, DotI8Extremes) {
  struct Case {
    const char* name;
    size_t n;
    int8_t a, b;
    int32_t want;
  };
  const Case kCases[] = {
      {"256 codes of 127", 256, 127, 127, 4'129'024},
      {"opposite signs", 256, 127, -127, -4'129'024},
      {"both -127", 256, -127, -127, 4'129'024},
      {"empty", 0, 1, 1, 0},
      {"17: the last past a block counts", 17, 1, 2, 34},
      {"31: a block and a tail", 31, -3, 5, -465},
  };
  for (const auto& c : kCases) {
    std::vector<int8_t> a(c.n, c.a), b(c.n, c.b);
    for (auto kernel : internal::DotI8Kernels()) {
      EXPECT_EQ(kernel(a.data(), b.data(), c.n), c.want) << c.name;
    }
    EXPECT_EQ(DotI8(a, b), c.want) << c.name;
  }
}

// Every kernel gives the exact integer sum for every length, tails included,
// and ignores what b holds beyond a's length.
TEST(DotTest, DotI8KernelsAgreeWithPlainSum) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> code(-127, 127);
  for (size_t n = 0; n <= 100; ++n) {
    std::vector<int8_t> a(n), b(n + 9);
    for (auto& x : a) x = static_cast<int8_t>(code(rng));
    for (auto& x : b) x = static_cast<int8_t>(code(rng));
    std::vector<int8_t> b_head(b.begin(), b.begin() + n);
    int32_t want = PlainDotI8(a, b_head);
    for (auto kernel : internal::DotI8Kernels()) {
      EXPECT_EQ(kernel(a.data(), b.data(), n), want) << "n " << n;
    }
  }
}

// The row-scoring kernels give, bit for bit, the scaled product of each row
// for every width, tails included, and touch only the asked rows.
TEST(DotTest, ScoreI8KernelsAgree) {
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> code(-127, 127);
  std::uniform_real_distribution<float> scale(0.001f, 0.02f);
  for (size_t dim : {0u, 1u, 15u, 16u, 17u, 48u, 256u, 300u, 1040u}) {
    const size_t rows = 5;
    std::vector<int8_t> q(dim), codes(rows * dim);
    std::vector<float> scales(rows);
    for (auto& x : q) x = static_cast<int8_t>(code(rng));
    for (auto& x : codes) x = static_cast<int8_t>(code(rng));
    for (auto& x : scales) x = scale(rng);
    float qs = 0.0123f, offset = 0.25f;
    std::vector<float> want(rows, -9);
    for (size_t r = 1; r < 4; ++r) {
      float dot = static_cast<float>(
          DotI8(q, std::span<const int8_t>(codes).subspan(r * dim, dim)));
      want[r] = std::fma(scales[r], dot * qs, offset);
    }
    for (auto kernel : internal::ScoreI8Kernels()) {
      std::vector<float> out(rows, -9);
      kernel(q.data(), qs, offset, codes.data(), scales.data(), dim, 1, 4,
             out.data());
      EXPECT_EQ(out, want) << "dim " << dim;
    }
  }
}

// The first product is fused with the rounded second one: 1 + 2^-11 + 2^-24
// survives only inside the fused multiply-add.
TEST(DotTest, DotF32FusesEachPairInItsOrder) {
  float x = 1 + std::ldexp(1.0f, -12);
  float y = 1 + std::ldexp(1.0f, -11);
  std::vector<float> a = {x, 0, 0, 0, y, 0, 0, 0};
  std::vector<float> b = {x, 0, 0, 0, -1, 0, 0, 0};
  for (auto kernel : internal::DotF32Kernels()) {
    EXPECT_EQ(kernel(a.data(), b.data(), a.size()), std::ldexp(1.0f, -24));
  }
  // Past the last block each element is fused into the first partial sum.
  std::vector<float> tail_a = {0, 0, 0, 0, 0, 0, 0, 0, x, y};
  std::vector<float> tail_b = {0, 0, 0, 0, 0, 0, 0, 0, x, -1};
  for (auto kernel : internal::DotF32Kernels()) {
    EXPECT_EQ(kernel(tail_a.data(), tail_b.data(), tail_a.size()),
              std::fma(y, -1.0f, std::fma(x, x, 0.0f)));
  }
}

TEST(DotTest, DotF32UsesTheLengthOfA) {
  std::vector<float> a = {1, 2, 3};
  std::vector<float> b = {4, 5, 6, 100, 100};
  EXPECT_EQ(DotF32(a, b), 32.0f);
}

// The kernels with and without the multiply-add instruction give the same
// bits, and the half-float product equals the float product of the decoded
// halves.
TEST(DotTest, FloatKernelsGiveTheSameBits) {
  std::mt19937 rng(11);
  std::normal_distribution<float> normal;
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 255u, 256u, 768u}) {
    std::vector<float> a(n), b(n);
    std::vector<uint16_t> h(n);
    for (size_t i = 0; i < n; ++i) {
      a[i] = normal(rng);
      h[i] = F16FromF32(normal(rng));
      b[i] = F16ToF32(h[i]);
    }
    float want = DotF32(a, b);
    for (auto kernel : internal::DotF32Kernels()) {
      EXPECT_EQ(std::bit_cast<uint32_t>(kernel(a.data(), b.data(), n)),
                std::bit_cast<uint32_t>(want))
          << "n " << n;
    }
    for (auto kernel : internal::DotF32F16Kernels()) {
      EXPECT_EQ(std::bit_cast<uint32_t>(kernel(a.data(), h.data(), n)),
                std::bit_cast<uint32_t>(want))
          << "n " << n;
    }
    EXPECT_EQ(DotF32F16(a, h), want);
  }
}

}  // namespace
}  // namespace lumbra::search
