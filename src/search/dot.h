// The dot products on which every meaning score rests.
#ifndef LUMBRA_SEARCH_DOT_H_
#define LUMBRA_SEARCH_DOT_H_

#include <cstdint>
#include <cstddef>
#include <span>
#include <vector>

namespace lumbra::search {

// The 32-bit sum of a[i]·b[i] over the length of a; b holds at least as many
// codes as a. Integer sums are exact, so the result does not depend on the
// instructions the processor offers; with 256 codes in -127..127 its
// magnitude stays within 256 × 127 × 127 = 4,129,024.
int32_t DotI8(std::span<const int8_t> a, std::span<const int8_t> b);

// The float32 dot product of a and b over the length of a (b holds at least
// as many), summed in four partial sums over blocks of eight with fused
// multiply-adds, so every machine gives the same bits.
float DotF32(std::span<const float> a, std::span<const float> b);

// As DotF32, with b given as half-float bit patterns.
float DotF32F16(std::span<const float> a, std::span<const uint16_t> b);

namespace internal {
using DotI8Kernel = int32_t (*)(const int8_t*, const int8_t*, size_t);
using DotF32Kernel = float (*)(const float*, const float*, size_t);
using DotF32F16Kernel = float (*)(const float*, const uint16_t*, size_t);
// Every kernel of each dot product that this processor can run, the one in
// use among them (for tests: all must give the same results).
std::vector<DotI8Kernel> DotI8Kernels();
std::vector<DotF32Kernel> DotF32Kernels();
std::vector<DotF32F16Kernel> DotF32F16Kernels();

// The exact float32 value of a half-float bit pattern, from a table built once.
float HalfToFloat(uint16_t h);
// The table of all 65,536 half-float values, indexed by bit pattern.
const float* HalfTable();
// The half-float bit pattern nearest to f (ties to even; NaN becomes a quiet
// NaN of the same sign, too large a magnitude an infinity).
uint16_t HalfFromFloat(float f);
}  // namespace internal

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_DOT_H_
