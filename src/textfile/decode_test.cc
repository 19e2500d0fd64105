#include "textfile/decode.h"

#include <gtest/gtest.h>

#include <string>

#include "textfile/encoding.h"

namespace lumbra::textfile {
namespace {

using std::string_literals::operator""s;

// "中文，你好，世界。今天天气很好" in GB18030.
const std::string kGBText =
    "\xd6\xd0\xce\xc4\xa3\xac\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7\xa1\xa3"
    "\xbd\xf1\xcc\xec\xcc\xec\xc6\xf8\xba\xdc\xba\xc3";
const std::string kGBTextUTF8 =
    "\u4e2d\u6587\uff0c\u4f60\u597d\uff0c\u4e16\u754c\u3002\u4eca\u5929\u5929"
    "\u6c14\u5f88\u597d";

TEST(EncodingTest, NamesAndUTF8) {
  struct Case {
    Encoding e;
    std::string_view name;
    bool utf8;
  };
  const Case kCases[] = {
      {Encoding::kUTF8, "UTF-8", true},
      {Encoding::kUTF8BOM, "UTF-8 (BOM)", true},
      {Encoding::kUTF16LE, "UTF-16 LE", false},
      {Encoding::kUTF16BE, "UTF-16 BE", false},
      {Encoding::kGB18030, "GB18030", false},
      {Encoding::kBinary, "binary", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Name(c.e), c.name);
    EXPECT_EQ(IsUTF8(c.e), c.utf8) << c.name;
    EXPECT_EQ(static_cast<int>(c.e), static_cast<int>(&c - kCases));
  }
}

TEST(DecodeTest, Cases) {
  struct Case {
    const char* name;
    std::string bytes;
    bool cut;
    std::string want;
    Encoding enc;
  };
  const Case kCases[] = {
      {"empty", "", false, "", Encoding::kUTF8},
      {"utf8", "h\u00e9llo \u4e2d\u6587 \U0001F600", false,
       "h\u00e9llo \u4e2d\u6587 \U0001F600", Encoding::kUTF8},
      {"utf8_cut_clean", "abc", true, "abc", Encoding::kUTF8},
      // A cut inside a character drops the partial character.
      {"utf8_cut_after_1_of_3", "ab\xe4", true, "ab", Encoding::kUTF8},
      {"utf8_cut_after_2_of_3", "ab\xe4\xb8", true, "ab", Encoding::kUTF8},
      {"utf8_cut_after_3_of_4", "ab\xf0\x9f\x98", true, "ab", Encoding::kUTF8},
      // Not cut, the same tail is no UTF-8: E4 B8 is a GB18030 character.
      {"partial_utf8_not_cut_is_gb18030", "ab\xe4\xb8", false, "ab\u6d93",
       Encoding::kGB18030},

      {"bom", "\xef\xbb\xbfhi \u00e9", false, "hi \u00e9", Encoding::kUTF8BOM},
      {"bom_only", "\xef\xbb\xbf", false, "", Encoding::kUTF8BOM},
      {"bom_invalid_replaced",
       "\xef\xbb\xbf"
       "a\xff"
       "b",
       false, "a\ufffdb", Encoding::kUTF8BOM},
      {"bom_cut_partial",
       "\xef\xbb\xbf"
       "ab\xe4\xb8",
       true, "ab", Encoding::kUTF8BOM},
      {"bom_partial_not_cut_replaced",
       "\xef\xbb\xbf"
       "ab\xe4\xb8",
       false, "ab\ufffd\ufffd", Encoding::kUTF8BOM},

      {"utf16le", "\xff\xfeh\0i\0\x2d\x4e\x3d\xd8\x00\xde"s, false,
       "hi\u4e2d\U0001F600", Encoding::kUTF16LE},
      {"utf16be", "\xfe\xff\0h\0i\x4e\x2d\xd8\x3d\xde\x00"s, false,
       "hi\u4e2d\U0001F600", Encoding::kUTF16BE},
      {"utf16_bom_only", "\xff\xfe", false, "", Encoding::kUTF16LE},
      {"utf16_odd_byte_ignored", "\xff\xfeh\0i"s, false, "h",
       Encoding::kUTF16LE},
      {"utf16_lone_lead", "\xff\xfe\x3d\xd8h\0"s, false, "\ufffdh",
       Encoding::kUTF16LE},
      {"utf16_lone_trail", "\xff\xfeh\0\x00\xde"s, false, "h\ufffd",
       Encoding::kUTF16LE},
      {"utf16_lead_at_end_not_cut", "\xff\xfeh\0\x3d\xd8"s, false, "h\ufffd",
       Encoding::kUTF16LE},
      // A cut between the halves of a surrogate pair drops the first half.
      {"utf16_lead_at_end_cut", "\xff\xfeh\0\x3d\xd8"s, true, "h",
       Encoding::kUTF16LE},
      {"utf16_lead_and_half_unit_cut", "\xfe\xff\0h\xd8\x3d\xde"s, true, "h",
       Encoding::kUTF16BE},

      // UTF-16 without its mark: NUL bytes make it binary; text without NUL
      // bytes may read as GB18030.
      {"utf16le_no_bom_ascii", "h\0i\0"s, false, "h\0i\0"s, Encoding::kBinary},
      {"utf16le_no_bom_han", "\x2d\x4e\x87\x65", false, "-N\u5640",
       Encoding::kGB18030},

      {"gb18030", kGBText, false, kGBTextUTF8, Encoding::kGB18030},
      {"gb18030_four_byte", "a\x94\x39\xfc\x36\x81\x30\x81\x30", false,
       "a\U0001F600\u0080", Encoding::kGB18030},
      {"gb18030_cut_inside_two_byte", kGBText + "\xd6", true, kGBTextUTF8,
       Encoding::kGB18030},
      {"gb18030_cut_inside_four_byte", kGBText + "\x94\x39\xfc", true,
       kGBTextUTF8, Encoding::kGB18030},
      // Not cut, a partial character makes the bytes no GB18030.
      {"gb18030_partial_not_cut_fails", "\xc4\xe3\xba\xc3\xd6", false,
       "\ufffd\ufffd\ufffd\ufffd\ufffd", Encoding::kBinary},

      {"latin1_is_binary", "caf\xe9 au lait", false, "caf\ufffd au lait",
       Encoding::kBinary},
      {"invalid_byte_is_binary",
       "a\xff"
       "b",
       false, "a\ufffdb", Encoding::kBinary},
      {"invalid_in_middle_cut",
       "a\xff"
       "bcdef",
       true, "a\ufffdbcdef", Encoding::kBinary},

      {"nul_valid_utf8", "a\0b \u00e9"s, false, "a\0b \u00e9"s,
       Encoding::kBinary},
      {"nul_invalid_replaced", "a\0\xff"s, false, "a\0\ufffd"s,
       Encoding::kBinary},
      {"nul_cut_partial", "a\0b\xe4\xb8"s, true, "a\0b"s, Encoding::kBinary},
  };
  for (const auto& c : kCases) {
    auto [text, enc] = Decode(c.bytes, c.cut);
    EXPECT_EQ(Name(enc), Name(c.enc)) << c.name;
    EXPECT_EQ(text, c.want) << c.name;
  }
}

}  // namespace
}  // namespace lumbra::textfile
