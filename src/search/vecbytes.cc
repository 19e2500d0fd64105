#include "search/vecbytes.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <bit>
#include <cmath>
#include <cstring>

namespace lumbra::search {

namespace {

// Every half float's value, indexed by its bit pattern.
const std::array<float, 65536>& halfTable() {
  static const std::array<float, 65536> table = [] {
    std::array<float, 65536> t{};
    for (uint32_t h = 0; h < t.size(); ++h) {
      t[h] = f16ToF32Slow(static_cast<uint16_t>(h));
    }
    return t;
  }();
  return table;
}

void putU32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getU32(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 |
         uint32_t{in[3]} << 24;
}

}  // namespace

float EncodeCodes(std::span<const float> v, std::span<int8_t> codes) {
  assert(codes.size() >= v.size());
  float m = 0;
  for (float x : v) {
    const float a = std::fabs(x);
    if (a > m) m = a;  // a NaN never wins
  }
  if (m == 0) {
    std::fill_n(codes.begin(), v.size(), int8_t{0});
    return 0;
  }
  const float inv = 127.0f / m;
  // A largest magnitude so small that 127 / m overflows float32 is scaled in
  // double instead, so that it still codes to 127.
  const bool wide = std::isinf(inv);
  const double wide_inv = 127.0 / m;
  for (size_t i = 0; i < v.size(); ++i) {
    const double r = std::round(wide ? v[i] * wide_inv
                                     : static_cast<double>(v[i] * inv));
    // NaN elements, and the products an infinite largest magnitude spoils,
    // give 0 rather than a code no one could read back.
    codes[i] = std::isnan(r) ? int8_t{0}
                             : static_cast<int8_t>(std::clamp(r, -127.0, 127.0));
  }
  return m / 127.0f;
}

std::vector<uint8_t> EncodeI8(std::span<const float> v) {
  std::vector<uint8_t> out(v.size() + 4, 0);
  const float scale = EncodeCodes(
      v, std::span<int8_t>(reinterpret_cast<int8_t*>(out.data() + 4), v.size()));
  putU32(out.data(), std::bit_cast<uint32_t>(scale));
  return out;
}

std::vector<uint8_t> EncodeF16(std::span<const float> v) {
  std::vector<uint8_t> out(v.size() * 2);
  for (size_t i = 0; i < v.size(); ++i) {
    uint16_t h = F16FromF32(v[i]);
    out[2 * i] = static_cast<uint8_t>(h);
    out[2 * i + 1] = static_cast<uint8_t>(h >> 8);
  }
  return out;
}

bool Decode(std::span<float> dst, std::span<const uint8_t> bytes,
            std::string_view form) {
  const size_t n = dst.size();
  if (form == "i8") {
    if (bytes.size() != n + 4) return false;
    const float scale = std::bit_cast<float>(getU32(bytes.data()));
    for (size_t i = 0; i < n; ++i) {
      dst[i] = scale * static_cast<float>(static_cast<int8_t>(bytes[4 + i]));
    }
    return true;
  }
  if (form == "f16") {
    if (bytes.size() != 2 * n) return false;
    const auto& table = halfTable();
    for (size_t i = 0; i < n; ++i) {
      dst[i] = table[uint16_t(bytes[2 * i]) | uint16_t(bytes[2 * i + 1]) << 8];
    }
    return true;
  }
  return false;
}

uint16_t F16FromF32(float f) {
  const uint32_t x = std::bit_cast<uint32_t>(f);
  const uint32_t s = (x >> 16) & 0x8000;
  const int exp = static_cast<int>((x >> 23) & 0xff);
  const uint32_t frac = x & 0x7fffff;
  const int e = exp - 112;
  if (e >= 31) {
    if (exp == 0xff && frac != 0) return static_cast<uint16_t>(s | 0x7e00);
    return static_cast<uint16_t>(s | 0x7c00);
  }
  if (e >= 1) {
    uint32_t h = s | static_cast<uint32_t>(e) << 10 | frac >> 13;
    const uint32_t rest = frac & 0x1fff;
    // A carry may run into the exponent: the largest values become infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (h & 1))) ++h;
    return static_cast<uint16_t>(h);
  }
  if (e < -10) return static_cast<uint16_t>(s);
  const uint32_t m = frac | 0x800000;
  const int k = 126 - exp;  // 14 to 24
  uint32_t h = m >> k;
  const uint32_t rest = m & ((uint32_t{1} << k) - 1);
  const uint32_t half = uint32_t{1} << (k - 1);
  if (rest > half || (rest == half && (h & 1))) ++h;
  return static_cast<uint16_t>(s | h);
}

float f16ToF32Slow(uint16_t h) {
  const uint32_t s = uint32_t{h & 0x8000u} << 16;
  uint32_t x = (h >> 10) & 0x1f;
  uint32_t f = h & 0x3ff;
  if (x == 0) {
    if (f == 0) return std::bit_cast<float>(s);
    // A subnormal: shift the fraction up to the hidden bit, lowering the
    // exponent once per shift.
    int e = 1;
    while ((f & 0x400) == 0) {
      f <<= 1;
      --e;
    }
    f &= 0x3ff;
    return std::bit_cast<float>(s | static_cast<uint32_t>(e + 112) << 23 |
                                f << 13);
  }
  if (x == 31) return std::bit_cast<float>(s | 0x7f800000 | f << 13);
  return std::bit_cast<float>(s | (x + 112) << 23 | f << 13);
}

float F16ToF32(uint16_t h) { return halfTable()[h]; }

const float* F16Table() { return halfTable().data(); }

void UnitLength(std::span<float> v) {
  double sum = 0;
  for (float x : v) sum = std::fma(double{x}, double{x}, sum);
  if (sum == 0) return;
  const float inv = static_cast<float>(1 / std::sqrt(sum));
  for (float& x : v) x *= inv;
}

}  // namespace lumbra::search
