#include "vivarorer/credentials/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace vivarorer::credentials {
namespace {

TEST(HexTest, EncodeBothCases) {
  const std::string bytes("\x00\x7f\xab\xff", 4);
  EXPECT_EQ(EncodeHex(bytes), "007fabff");
  EXPECT_EQ(EncodeHex(bytes, /*upper=*/true), "007FABFF");
  EXPECT_EQ(EncodeHex(""), "");
}

TEST(HexTest, Decode) {
  struct Case {
    std::string text;
    std::string want;   // the bytes, when the text is good
    std::string error;  // the error text, when not
  };
  const Case kCases[] = {
      {"", "", ""},
      {"414243", "ABC", ""},
      {"00fFaB", std::string("\x00\xff\xab", 3), ""},
      {"41g2", "", "invalid byte: U+0067 'g'"},
      {"abc", "", "odd length hex string"},
      {"ab z", "", "invalid byte: U+0020 ' '"},
      {"a\x01", "", "invalid byte: 0x01"},
      {"abc\xff", "", "invalid byte: 0xff"},
  };
  for (const auto& c : kCases) {
    auto got = DecodeHex(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().Message(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace vivarorer::credentials
