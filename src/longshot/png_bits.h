// The small pieces of the PNG format that the writer and the reader share.
#ifndef LUMBRA_LONGSHOT_PNG_BITS_H_
#define LUMBRA_LONGSHOT_PNG_BITS_H_

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace lumbra::longshot::internal {

inline constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
inline constexpr std::string_view kIndexType = "kvRI";
inline constexpr uint32_t kIndexVersion = 1;

inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline uint32_t GetU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint64_t GetU64(const uint8_t* p) {
  return (uint64_t{GetU32(p)} << 32) | GetU32(p + 4);
}

// The PNG Paeth predictor: the nearest of a, b, c to a + b - c, ties
// preferring a, then b.
inline uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

}  // namespace lumbra::longshot::internal

#endif  // LUMBRA_LONGSHOT_PNG_BITS_H_
