#include "search/stored_row.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace lumbra::search {
namespace {

using store::sqlitedb::Bytes;
using store::sqlitedb::Value;

TEST(StoredRowTest, ReadsTheFiveColumns) {
  // Scale 0.5 (0x3F000000 little-endian), then codes 1, -1, 127.
  Bytes vec = {0x00, 0x00, 0x00, 0x3F, 0x01, 0xFF, 0x7F};
  std::vector<Value> row = {int64_t{42}, int64_t{7}, int64_t{2}, int64_t{1},
                            vec};
  auto s = ReadStoredRow(row, 3);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Seg, 42);
  EXPECT_EQ(s->Item, 7u);
  EXPECT_EQ(s->Mod, Modality::kAudio);
  EXPECT_TRUE(s->SetsScale);
  EXPECT_EQ(s->Scale, 0.5f);
  EXPECT_EQ(std::vector<int8_t>(s->Codes.begin(), s->Codes.end()),
            (std::vector<int8_t>{1, -1, 127}));

  // Values that are not integers read as 0.
  std::vector<Value> odd = {"x", 1.5, Value(), int64_t{0}, vec};
  auto o = ReadStoredRow(odd, 3);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->Seg, 0);
  EXPECT_EQ(o->Item, 0u);
  EXPECT_EQ(o->Mod, Modality::kImage);
  EXPECT_FALSE(o->SetsScale);
}

TEST(StoredRowTest, RejectsCoarseVectorsOfTheWrongSize) {
  struct Case {
    Value vec;
    const char* want;
  };
  const Case kCases[] = {
      {Value(), "search: segment 9: vec256 of 0 bytes"},
      {Bytes(6), "search: segment 9: vec256 of 6 bytes"},
      {Bytes(8), "search: segment 9: vec256 of 8 bytes"},
      {"seven b", "search: segment 9: vec256 of 0 bytes"},
  };
  for (const auto& c : kCases) {
    std::vector<Value> row = {int64_t{9}, int64_t{1}, int64_t{0}, int64_t{1},
                              c.vec};
    auto s = ReadStoredRow(row, 3);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace lumbra::search
