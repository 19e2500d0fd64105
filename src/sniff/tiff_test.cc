#include "sniff/tiff.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbra::sniff {
namespace {

using ByteOrder = TIFF::ByteOrder;

// Appends `value` as `width` bytes in the given order.
void Put(std::string& b, ByteOrder order, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    const int shift =
        order == ByteOrder::kBigEndian ? 8 * (width - 1 - i) : 8 * i;
    b += static_cast<char>(value >> shift);
  }
}

// A TIFF header followed by one directory at offset 8 holding the given tags
// (type SHORT, count 1, value = tag + 1000) and a next-directory offset of 0.
std::string File(ByteOrder order, const std::vector<uint16_t>& tags) {
  std::string b = order == ByteOrder::kBigEndian ? "MM" : "II";
  Put(b, order, 42, 2);
  Put(b, order, 8, 4);
  Put(b, order, tags.size(), 2);
  for (uint16_t tag : tags) {
    Put(b, order, tag, 2);
    Put(b, order, 3, 2);
    Put(b, order, 1, 4);
    Put(b, order, tag + 1000, 2);
    Put(b, order, 0, 2);
  }
  Put(b, order, 0, 4);
  return b;
}

TEST(TIFFTest, ReadsInTheOrderOfItsMark) {
  for (ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    const std::string data = File(order, {0x0112, 0x8825});
    const auto tiff = TIFF::FromMark(data);
    ASSERT_TRUE(tiff.has_value());
    EXPECT_EQ(tiff->Order(), order);
    const auto size = static_cast<int64_t>(data.size());
    struct Case {
      const char* name;
      int64_t got;
      int64_t want;
    };
    const Case kCases[] = {
        {"magic", tiff->U16(2), 42},
        {"first directory", tiff->U32(4), 8},
        {"entry count", tiff->U16(8), 2},
        {"orientation value", tiff->U16(8 + 2 + 8), 0x0112 + 1000},
        {"entry count 32", tiff->U32(10 + 4), 1},
        {"last 16 bits", tiff->U16(size - 2), 0},
        {"16 bits past the end", tiff->U16(size - 1), -1},
        {"last 32 bits", tiff->U32(size - 4), 0},
        {"32 bits past the end", tiff->U32(size - 3), -1},
        {"negative 16", tiff->U16(-1), -1},
        {"negative 32", tiff->U32(-4), -1},
        {"huge offset", tiff->U32(INT64_MAX), -1},
        {"orientation entry", tiff->Entry(8, 0x0112), 10},
        {"gps entry", tiff->Entry(8, 0x8825), 22},
        {"missing tag", tiff->Entry(8, 0x0100), -1},
        {"directory past the end", tiff->Entry(size, 0x0112), -1},
        {"directory at the last byte", tiff->Entry(size - 1, 0x0112), -1},
        {"negative directory", tiff->Entry(-2, 0x0112), -1},
        {"huge directory", tiff->Entry(INT64_MAX - 1, 0x0112), -1},
    };
    for (const auto& c : kCases) {
      EXPECT_EQ(c.got, c.want)
          << c.name << (order == ByteOrder::kBigEndian ? " MM" : " II");
    }
  }
}

TEST(TIFFTest, FullValueRangeIsUnsigned) {
  const std::string data = "MM\xff\xff\xff\xff";
  const TIFF tiff(data, ByteOrder::kBigEndian);
  EXPECT_EQ(tiff.U16(2), 0xffff);
  EXPECT_EQ(tiff.U32(2), 0xffffffffLL);
}

TEST(TIFFTest, FromMarkNeedsIIOrMM) {
  EXPECT_FALSE(TIFF::FromMark("IM\x2a").has_value());
  EXPECT_FALSE(TIFF::FromMark("I").has_value());
  EXPECT_FALSE(TIFF::FromMark("").has_value());
  EXPECT_TRUE(TIFF::FromMark("II").has_value());
}

TEST(TIFFTest, EntryStopsAtTheDataAndAfter1000Entries) {
  const ByteOrder order = ByteOrder::kLittleEndian;
  // A count of 5 with two entries present: the count is trusted, so the zero
  // next-directory offset reads as a third entry, and the entries past the
  // buffer read as -1 without harm.
  std::string truncated = File(order, {1, 2});
  truncated[8] = 5;
  const TIFF short_dir(truncated, order);
  EXPECT_EQ(short_dir.Entry(8, 2), 22);
  EXPECT_EQ(short_dir.Entry(8, 0), 34);
  EXPECT_EQ(short_dir.Entry(8, 77), -1);

  // A count of 65535 over 1001 real entries: entry 999 is found, 1000 not.
  std::vector<uint16_t> tags(1001, 7);
  tags[999] = 999;
  tags[1000] = 1000;
  std::string many = File(order, tags);
  many[8] = '\xff';
  many[9] = '\xff';
  const TIFF big(many, order);
  EXPECT_EQ(big.Entry(8, 999), 8 + 2 + 12 * 999);
  EXPECT_EQ(big.Entry(8, 1000), -1);
}

}  // namespace
}  // namespace lumbra::sniff
