#include "engine/protocol/vector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lumbra::engine::protocol {
namespace {

TEST(VectorTest, WritesLittleEndianFloatsAsBase64) {
  struct Case {
    std::vector<float> values;
    std::string want;
  };
  const Case kCases[] = {
      {{}, ""},
      {{1.0f}, "AACAPw=="},
      {{-2.0f}, "AAAAwA=="},
      {{1.0f, -2.0f}, "AACAPwAAAMA="},
      {{1.0f, -2.0f, 0.0f}, "AACAPwAAAMAAAAAA"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Vector(c.values).Base64(), c.want);
    auto back = Vector::FromBase64(c.want);
    ASSERT_TRUE(back.has_value()) << c.want;
    EXPECT_EQ(back->values(), c.values);
  }
  EXPECT_EQ(Vector(std::vector<float>(768, 0.5f)).Base64().size(), 4096u);
  EXPECT_EQ(Vector(std::vector<float>(512, 0.5f)).Base64().size(), 2732u);
  EXPECT_EQ(Vector(std::vector<float>(128, 0.5f)).Base64().size(), 684u);
}

TEST(VectorTest, RefusesTextThatIsNotWholeFloats) {
  const std::string kBad[] = {
      "AAAAAAAA",    // 6 bytes
      "AACA Pw==",   // a blank
      "AACAPw==\n",  // a line break
      "AACAPw",      // no padding
      "AAC=Pw==",    // padding inside
      "AACAP*==",    // outside the alphabet
      "=AAAAAAA",
  };
  for (const auto& text : kBad) EXPECT_FALSE(Vector::FromBase64(text).has_value()) << text;
}

TEST(VectorTest, CarriesEveryBitPatternUnchanged) {
  const uint32_t kBits[] = {0x7fc00001u, 0xffc12345u, 0x7f800000u, 0xff800000u, 0x00000001u,
                            0x80000000u};
  std::vector<float> values;
  for (uint32_t b : kBits) values.push_back(std::bit_cast<float>(b));
  auto back = Vector::FromBase64(Vector(values).Base64());
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->values().size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(std::bit_cast<uint32_t>(back->values()[i]), kBits[i]);
  }
  // A vector holding a NaN is not equal to itself.
  EXPECT_FALSE(*back == *back);
}

}  // namespace
}  // namespace lumbra::engine::protocol
