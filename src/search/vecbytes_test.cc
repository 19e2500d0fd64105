#include "search/vecbytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace lumbra::search {
namespace {

float scaleOf(const std::vector<uint8_t>& b) {
  return std::bit_cast<float>(uint32_t{b[0]} | uint32_t{b[1]} << 8 |
                              uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

std::vector<int> codesOf(const std::vector<uint8_t>& b) {
  std::vector<int> out;
  for (size_t i = 4; i < b.size(); ++i) out.push_back(int8_t(b[i]));
  return out;
}

TEST(VecBytesTest, EncodeI8) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    std::vector<float> v;
    float scale;
    std::vector<int> codes;
  };
  const Case kCases[] = {
      {"zeros", {0, 0}, 0, {0, 0}},
      {"empty", {}, 0, {}},
      // -63.5 rounds away from zero, 31.75 to the nearest.
      {"halves away from zero", {1, -0.5f, 0.25f}, 1 / 127.0f, {127, -64, 32}},
      {"largest is negative", {0.5f, -2}, 2 / 127.0f, {32, -127}},
      {"a NaN neither scales nor codes",
       {nan, 1, -1},
       1 / 127.0f,
       {0, 127, -127}},
  };
  for (const auto& c : kCases) {
    auto b = EncodeI8(c.v);
    ASSERT_EQ(b.size(), c.v.size() + 4) << c.name;
    EXPECT_EQ(scaleOf(b), c.scale) << c.name;
    EXPECT_EQ(codesOf(b), c.codes) << c.name;
  }
}

// The codes are written over whatever the caller's span held, and the scale
// comes back apart.
TEST(VecBytesTest, EncodeCodes) {
  struct Case {
    std::vector<float> v;
    std::vector<int8_t> codes;
    float scale;
  };
  const Case kCases[] = {
      {{0, 0}, {0, 0}, 0},
      {{-2, 1}, {-127, 64}, 2.0f / 127},
      // A NaN never sets the scale and encodes as 0.
      {{NAN, 0.5f}, {0, 127}, 0.5f / 127},
  };
  for (const auto& c : kCases) {
    std::vector<int8_t> codes(c.v.size(), 99);
    EXPECT_EQ(EncodeCodes(c.v, codes), c.scale);
    EXPECT_EQ(codes, c.codes);
  }
}

TEST(VecBytesTest, LargestMagnitudeCodesTo127) {
  // Whatever the magnitude, the float product x * (127 / x) must not round
  // past the code range.
  // 127 / m overflows float32 for the smallest subnormals.
  const float tiny = std::numeric_limits<float>::denorm_min();
  for (float m : {tiny, 3 * tiny, 1e-30f, 3e-7f, 0.1f, 0.7f, 1.0f / 3, 9.99f,
                  3e20f}) {
    auto b = EncodeI8(std::vector<float>{m / 2, -m, m / 3});
    EXPECT_EQ(codesOf(b)[1], -127) << m;
    b = EncodeI8(std::vector<float>{m, 0});
    EXPECT_EQ(codesOf(b)[0], 127) << m;
  }
}

TEST(VecBytesTest, DecodeChecksFormAndLength) {
  std::vector<float> v = {1, -0.5f, 0.25f};
  std::vector<float> dst(3, 42);
  ASSERT_TRUE(Decode(dst, EncodeI8(v), "i8"));
  EXPECT_EQ(dst, (std::vector<float>{1, -64 / 127.0f, 32 / 127.0f}));

  std::vector<float> f16(3, 42);
  ASSERT_TRUE(Decode(f16, EncodeF16(v), "f16"));
  EXPECT_EQ(f16, v);  // all three are exact in half precision

  struct Case {
    std::string name;
    size_t bytes;
    std::string form;
  };
  const Case kRefused[] = {
      {"i8 one byte short", 259, "i8"},
      {"i8 one byte over", 261, "i8"},
      {"f16 odd", 511, "f16"},
      {"f16 of another length", 514, "f16"},
      {"f32", 1024, "f32"},
      {"no form", 260, ""},
  };
  for (const auto& c : kRefused) {
    std::vector<float> d(256, 7);
    std::vector<uint8_t> bytes(c.bytes, 1);
    EXPECT_FALSE(Decode(d, bytes, c.form)) << c.name;
    EXPECT_EQ(d, std::vector<float>(256, 7)) << c.name << ": touched";
  }
}

TEST(VecBytesTest, F16FromF32) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float f;
    uint16_t want;
  };
  const Case kCases[] = {
      {1.0f, 0x3c00},
      {-0.0f, 0x8000},
      {0.0f, 0x0000},
      {65504.0f, 0x7bff},
      {65519.0f, 0x7bff},  // below the halfway point to 65,536
      {65520.0f, 0x7c00},  // a tie, rounded to the even infinity
      {65536.0f, 0x7c00},
      {1e10f, 0x7c00},
      {-1e10f, 0xfc00},
      {inf, 0x7c00},
      {-inf, 0xfc00},
      {nan, 0x7e00},
      {-nan, 0xfe00},
      {std::bit_cast<float>(0x7f800001u), 0x7e00},  // a signalling payload
      {std::ldexp(1.0f, -24), 0x0001},
      {std::ldexp(1.0f, -25), 0x0000},
      {std::ldexp(1.5f, -25), 0x0001},
      {-std::ldexp(1.0f, -26), 0x8000},
      {std::ldexp(1.0f, -14), 0x0400},         // the smallest normal
      {std::ldexp(1023.5f, -24), 0x0400},      // a tie rounding up to it
      {std::ldexp(3.0f, -25), 0x0002},         // 1.5 * 2^-24: tie to even
      {1.0f + std::ldexp(1.0f, -11), 0x3c00},  // tie, kept bit clear
      {1.0f + std::ldexp(3.0f, -11), 0x3c02},  // tie, kept bit set
      {0.1f, 0x2e66},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(F16FromF32(c.f), c.want) << c.f;
  }
}

TEST(VecBytesTest, EveryHalfSurvivesTheRoundTrip) {
  for (uint32_t h = 0; h <= 0xffff; ++h) {
    const float f = f16ToF32Slow(uint16_t(h));
    if (std::isnan(f)) {
      // NaNs keep their payload on the way up.
      EXPECT_EQ(std::bit_cast<uint32_t>(f) & 0x7fffff, (h & 0x3ff) << 13);
      continue;
    }
    ASSERT_EQ(F16FromF32(f), h) << std::hex << h;
    ASSERT_EQ(std::bit_cast<uint32_t>(F16ToF32(uint16_t(h))),
              std::bit_cast<uint32_t>(f));
  }
  EXPECT_EQ(f16ToF32Slow(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(f16ToF32Slow(0x03ff), std::ldexp(1023.0f, -24));
  EXPECT_EQ(f16ToF32Slow(0xc000), -2.0f);
}

TEST(VecBytesTest, EncodeF16IsLittleEndian) {
  std::vector<float> v = {1.0f, -2.0f};
  EXPECT_EQ(EncodeF16(v), (std::vector<uint8_t>{0x00, 0x3c, 0x00, 0xc0}));
  EXPECT_TRUE(EncodeF16(std::vector<float>{}).empty());
}

TEST(VecBytesTest, UnitLength) {
  std::vector<float> v = {3, 4};
  UnitLength(v);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[1], 0.8f);
  std::vector<float> zero = {0, -0.0f, 0};
  UnitLength(zero);
  EXPECT_EQ(zero, std::vector<float>(3, 0));
}

}  // namespace
}  // namespace lumbra::search
