// The two byte forms in which vectors are stored in a library's database,
// with their encoders and their decoder:
//   "i8":  a float32 scale, then one signed byte per dimension (n + 4 bytes);
//          dimension i is scale * code[i], codes in -127..127.
//   "f16": one IEEE 754 half float per dimension (2n bytes).
// Every multi-byte value is little-endian. A library written by one build is
// read by the next: these forms never change.
#ifndef LUMBRA_SEARCH_VECBYTES_H_
#define LUMBRA_SEARCH_VECBYTES_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lumbra::search {

// The vector in form "i8": m, the largest magnitude (NaN never counts), gives
// the scale m / 127 and the codes round(x * 127 / m), halves away from zero;
// m = 0 (and the empty vector) gives scale 0 and zero codes. A NaN element
// gets the code 0.
std::vector<uint8_t> EncodeI8(std::span<const float> v);

// The codes of form "i8" for v into codes (which must hold at least
// v.size()), and the scale as the result: the rule of EncodeI8, for callers
// that keep codes and scale apart.
float EncodeCodes(std::span<const float> v, std::span<int8_t> codes);

// The vector in form "f16": F16FromF32 of each element.
std::vector<uint8_t> EncodeF16(std::span<const float> v);

// Fills dst from bytes in form "i8" (exactly dst.size() + 4 bytes) or "f16"
// (exactly 2 * dst.size() bytes) and gives true; any other form name or byte
// count gives false and leaves dst untouched.
bool Decode(std::span<float> dst, std::span<const uint8_t> bytes,
            std::string_view form);

// The IEEE 754 binary16 pattern of f, rounded to nearest, ties to even:
// magnitudes from 65,520 up give infinity, NaN gives the quiet NaN 0x7E00
// with f's sign, magnitudes up to 2^-25 a signed zero.
uint16_t F16FromF32(float f);

// The exact value of the half float h (a NaN keeps its payload). Slow: it
// only builds the table F16ToF32 reads.
float f16ToF32Slow(uint16_t h);

// The value of the half float h, from a table of all 65,536 values built
// once on first use.
float F16ToF32(uint16_t h);

// The table F16ToF32 reads, indexed by bit pattern, for loops that convert
// many half floats.
const float* F16Table();

// Brings v to unit Euclidean length: the squares summed in double precision,
// then every element multiplied, in float, by the float 1 / sqrt(sum); a
// zero vector stays zero.
void UnitLength(std::span<float> v);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_VECBYTES_H_
