#include "search/dot.h"

#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "search/dot_internal.h"
#include "search/vecbytes.h"

namespace lumbra::search {
namespace {

using DotI8Fn = internal::DotI8Kernel;

int32_t DotI8Tail(const int8_t* a, const int8_t* b, size_t from, size_t n) {
  int32_t s = 0;
  for (size_t i = from; i < n; ++i) {
    s += static_cast<int32_t>(a[i]) * static_cast<int32_t>(b[i]);
  }
  return s;
}

#if defined(__x86_64__)

// SSE2, which every x86-64 processor has: 16 codes a step, widened to 16
// bits by sign and multiplied and summed in pairs into 32-bit lanes.
int32_t DotI8SSE2(const int8_t* a, const int8_t* b, size_t n) {
  __m128i acc = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i alo = _mm_srai_epi16(_mm_unpacklo_epi8(va, va), 8);
    __m128i ahi = _mm_srai_epi16(_mm_unpackhi_epi8(va, va), 8);
    __m128i blo = _mm_srai_epi16(_mm_unpacklo_epi8(vb, vb), 8);
    __m128i bhi = _mm_srai_epi16(_mm_unpackhi_epi8(vb, vb), 8);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(alo, blo));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(ahi, bhi));
  }
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + DotI8Tail(a, b, i, n);
}

// AVX2, used only when the processor reports it: 32 codes a step.
__attribute__((target("avx2"))) int32_t DotI8AVX2(const int8_t* a,
                                                  const int8_t* b, size_t n) {
  __m256i acc0 = _mm256_setzero_si256();
  __m256i acc1 = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i a0 = _mm256_cvtepi8_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
    __m256i b0 = _mm256_cvtepi8_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    __m256i a1 = _mm256_cvtepi8_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16)));
    __m256i b1 = _mm256_cvtepi8_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16)));
    acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(a0, b0));
    acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(a1, b1));
  }
  if (i + 16 <= n) {
    __m256i a0 = _mm256_cvtepi8_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
    __m256i b0 = _mm256_cvtepi8_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(a0, b0));
    i += 16;
  }
  __m256i acc = _mm256_add_epi32(acc0, acc1);
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc),
                            _mm256_extracti128_si256(acc, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(s) + DotI8Tail(a, b, i, n);
}

DotI8Fn ChooseDotI8() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? DotI8AVX2 : DotI8SSE2;
}

void ScoreI8SSE2(const int8_t* q, float qs, float offset, const int8_t* codes,
                 const float* scales, size_t dim, size_t first, size_t end,
                 float* out) {
  for (size_t r = first; r < end; ++r) {
    float dot = static_cast<float>(DotI8SSE2(q, codes + r * dim, dim));
    out[r] = std::fma(scales[r], dot * qs, offset);
  }
}

// The query is widened to 16 bits once, then each row costs one widening of
// its own codes per 16 and one multiply-add of pairs.
__attribute__((target("avx2,fma"))) void ScoreI8AVX2(
    const int8_t* q, float qs, float offset, const int8_t* codes,
    const float* scales, size_t dim, size_t first, size_t end, float* out) {
  constexpr size_t kMaxSteps = 64;  // widened queries of up to 1,024 codes
  size_t steps = dim / 16;
  if (steps > kMaxSteps) {
    for (size_t r = first; r < end; ++r) {
      float dot = static_cast<float>(DotI8AVX2(q, codes + r * dim, dim));
      out[r] = std::fma(scales[r], dot * qs, offset);
    }
    return;
  }
  __m256i wide[kMaxSteps];
  for (size_t j = 0; j < steps; ++j) {
    wide[j] = _mm256_cvtepi8_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * j)));
  }
  for (size_t r = first; r < end; ++r) {
    const int8_t* row = codes + r * dim;
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    size_t j = 0;
    for (; j + 2 <= steps; j += 2) {
      __m256i c0 = _mm256_cvtepi8_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * j)));
      __m256i c1 = _mm256_cvtepi8_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * j + 16)));
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(wide[j], c0));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(wide[j + 1], c1));
    }
    if (j < steps) {
      __m256i c0 = _mm256_cvtepi8_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * j)));
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(wide[j], c0));
    }
    __m256i acc = _mm256_add_epi32(acc0, acc1);
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc),
                                _mm256_extracti128_si256(acc, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    int32_t dot = _mm_cvtsi128_si32(sum) + DotI8Tail(q, row, steps * 16, dim);
    out[r] = std::fma(scales[r], static_cast<float>(dot) * qs, offset);
  }
}

using ScoreI8Fn = internal::ScoreI8Kernel;

ScoreI8Fn ChooseScoreI8() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
             ? ScoreI8AVX2
             : ScoreI8SSE2;
}

#else

int32_t DotI8Plain(const int8_t* a, const int8_t* b, size_t n) {
  return DotI8Tail(a, b, 0, n);
}

DotI8Fn ChooseDotI8() { return DotI8Plain; }

void ScoreI8Plain(const int8_t* q, float qs, float offset, const int8_t* codes,
                  const float* scales, size_t dim, size_t first, size_t end,
                  float* out) {
  for (size_t r = first; r < end; ++r) {
    float dot = static_cast<float>(DotI8Plain(q, codes + r * dim, dim));
    out[r] = std::fma(scales[r], dot * qs, offset);
  }
}

using ScoreI8Fn = internal::ScoreI8Kernel;

ScoreI8Fn ChooseScoreI8() { return ScoreI8Plain; }

#endif

// The float dot product in its fixed order: four partial sums over blocks of
// eight, partial j taking a[j]·b[j] fused with the rounded a[j+4]·b[j+4]; the
// rest fused into partial 0. `load(i)` gives element i of b as a float.
template <typename Load>
[[gnu::always_inline]] inline float DotBody(const float* a, Load load,
                                            size_t n) {
  float p0 = 0, p1 = 0, p2 = 0, p3 = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    p0 += std::fma(a[i], load(i), a[i + 4] * load(i + 4));
    p1 += std::fma(a[i + 1], load(i + 1), a[i + 5] * load(i + 5));
    p2 += std::fma(a[i + 2], load(i + 2), a[i + 6] * load(i + 6));
    p3 += std::fma(a[i + 3], load(i + 3), a[i + 7] * load(i + 7));
  }
  for (; i < n; ++i) p0 = std::fma(a[i], load(i), p0);
  return ((p0 + p1) + p2) + p3;
}

float DotF32Plain(const float* a, const float* b, size_t n) {
  return DotBody(a, [b](size_t i) { return b[i]; }, n);
}

float DotF32F16Plain(const float* a, const uint16_t* b, size_t n) {
  const float* t = F16Table();
  return DotBody(a, [b, t](size_t i) { return t[b[i]]; }, n);
}

using DotF32Fn = internal::DotF32Kernel;
using DotF32F16Fn = internal::DotF32F16Kernel;

#if defined(__x86_64__)

// The same arithmetic with the processor's multiply-add instruction in place
// of the library's: a fused multiply-add has one exact result, so the bits
// are the same.
__attribute__((target("fma"))) float DotF32FMA(const float* a, const float* b,
                                               size_t n) {
  return DotBody(a, [b](size_t i) { return b[i]; }, n);
}

__attribute__((target("fma"))) float DotF32F16FMA(const float* a,
                                                  const uint16_t* b, size_t n) {
  const float* t = F16Table();
  return DotBody(a, [b, t](size_t i) { return t[b[i]]; }, n);
}

bool HasFMA() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma");
}

DotF32Fn ChooseDotF32() { return HasFMA() ? DotF32FMA : DotF32Plain; }
DotF32F16Fn ChooseDotF32F16() {
  return HasFMA() ? DotF32F16FMA : DotF32F16Plain;
}

#else

DotF32Fn ChooseDotF32() { return DotF32Plain; }
DotF32F16Fn ChooseDotF32F16() { return DotF32F16Plain; }

#endif

}  // namespace

namespace internal {

void ScoreI8Rows(std::span<const int8_t> q, float qs, float offset,
                 const int8_t* codes, const float* scales, size_t dim,
                 size_t first, size_t end, float* out) {
  assert(q.size() >= dim);
  static const ScoreI8Fn fn = ChooseScoreI8();
  fn(q.data(), qs, offset, codes, scales, dim, first, end, out);
}

#if defined(__x86_64__)
std::vector<ScoreI8Kernel> ScoreI8Kernels() {
  std::vector<ScoreI8Kernel> out = {ScoreI8SSE2};
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    out.push_back(ScoreI8AVX2);
  }
  return out;
}
std::vector<DotI8Kernel> DotI8Kernels() {
  std::vector<DotI8Kernel> out = {DotI8SSE2};
  if (__builtin_cpu_supports("avx2")) out.push_back(DotI8AVX2);
  return out;
}
std::vector<DotF32Kernel> DotF32Kernels() {
  std::vector<DotF32Kernel> out = {DotF32Plain};
  if (HasFMA()) out.push_back(DotF32FMA);
  return out;
}
std::vector<DotF32F16Kernel> DotF32F16Kernels() {
  std::vector<DotF32F16Kernel> out = {DotF32F16Plain};
  if (HasFMA()) out.push_back(DotF32F16FMA);
  return out;
}
#else
std::vector<ScoreI8Kernel> ScoreI8Kernels() { return {ScoreI8Plain}; }
std::vector<DotI8Kernel> DotI8Kernels() { return {DotI8Plain}; }
std::vector<DotF32Kernel> DotF32Kernels() { return {DotF32Plain}; }
std::vector<DotF32F16Kernel> DotF32F16Kernels() { return {DotF32F16Plain}; }
#endif

}  // namespace internal

int32_t DotI8(std::span<const int8_t> a, std::span<const int8_t> b) {
  assert(b.size() >= a.size());
  static const DotI8Fn fn = ChooseDotI8();
  return fn(a.data(), b.data(), a.size());
}

float DotF32(std::span<const float> a, std::span<const float> b) {
  assert(b.size() >= a.size());
  static const DotF32Fn fn = ChooseDotF32();
  return fn(a.data(), b.data(), a.size());
}

float DotF32F16(std::span<const float> a, std::span<const uint16_t> b) {
  assert(b.size() >= a.size());
  static const DotF32F16Fn fn = ChooseDotF32F16();
  return fn(a.data(), b.data(), a.size());
}

}  // namespace lumbra::search
