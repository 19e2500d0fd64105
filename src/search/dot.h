// The dot products on which every meaning score rests.
#ifndef LUMBRA_SEARCH_DOT_H_
#define LUMBRA_SEARCH_DOT_H_

#include <cstdint>
#include <span>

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

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_DOT_H_
