#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "search/index.h"

namespace lumbra::search {
namespace {

// An int8 index of rows with segment ids 1..n, item r, modality text, whose
// codes are all r + 1.
Index CountingIndex(size_t n, size_t capacity) {
  Index index = NewIndex(4, Storage::kInt8, capacity);
  for (size_t r = 0; r < n; ++r) {
    std::vector<int8_t> codes(4, static_cast<int8_t>(r + 1));
    index.AppendI8(static_cast<int64_t>(r + 1), static_cast<uint32_t>(r),
                   Modality::kText, true, codes, 0.5f);
  }
  return index;
}

std::vector<int64_t> Segs(const Index& index) {
  std::vector<int64_t> out;
  for (size_t r = 0; r < index.Rows(); ++r) out.push_back(index.Seg(r));
  return out;
}

ScanResult ScanAll(const Index& index) {
  auto q = index.PrepareQuery(std::vector<float>{1, 1, 1, 1});
  EXPECT_TRUE(q);
  return index.Scan(*q, {.Workers = 1, .K = 100});
}

// A successor marked and appended to leaves its predecessor's rows, counts
// and scan results as they were, and shares its lists while they have room.
TEST(IndexUpkeepTest, NextLeavesThePredecessorAlone) {
  Index index = CountingIndex(5, 8);
  ScanResult before = ScanAll(index);

  Index next = index.Next();
  next.Delete(4);
  next.Delete(1);
  std::vector<int8_t> codes = {9, 9, 9, 9};
  next.AppendI8(6, 6, Modality::kImage, false, codes, 1);
  EXPECT_TRUE(next.Coarse().SharesWith(index.Coarse()));

  EXPECT_EQ(index.Rows(), 5u);
  EXPECT_EQ(index.Live(), 5u);
  EXPECT_EQ(index.LastLive(), 5);
  ScanResult after = ScanAll(index);
  EXPECT_EQ(after.Scores, before.Scores);
  EXPECT_EQ(after.Stats.N, before.Stats.N);
  ASSERT_EQ(after.Top.size(), before.Top.size());
  for (size_t i = 0; i < after.Top.size(); ++i) {
    EXPECT_EQ(after.Top[i].Row, before.Top[i].Row);
  }

  EXPECT_EQ(next.Rows(), 6u);
  EXPECT_EQ(next.Live(), 4u);
  EXPECT_EQ(next.LastLive(), 6);
  EXPECT_EQ(ScanAll(next).Top.size(), 4u);
}

// An append past the room left copies the lists; the predecessor still reads
// its own rows.
TEST(IndexUpkeepTest, AppendPastCapacityCopies) {
  Index index = CountingIndex(3, 3);
  Index next = index.Next();
  std::vector<int8_t> codes = {7, 7, 7, 7};
  next.AppendI8(4, 4, Modality::kText, true, codes, 0.25f);
  EXPECT_FALSE(next.Coarse().SharesWith(index.Coarse()));
  EXPECT_EQ(Segs(next), (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(next.Coarse().Codes(2)[0], 3);
  EXPECT_EQ(next.Coarse().Codes(3)[0], 7);
  EXPECT_EQ(Segs(index), (std::vector<int64_t>{1, 2, 3}));
}

// Two successors of one index never write into each other's rows: the
// second to append copies instead.
TEST(IndexUpkeepTest, SiblingSuccessorsDoNotOverwriteEachOther) {
  Index index = CountingIndex(2, 10);
  Index first = index.Next();
  Index second = index.Next();
  std::vector<int8_t> ones = {1, 1, 1, 1}, twos = {2, 2, 2, 2};
  first.AppendI8(100, 1, Modality::kText, true, ones, 1);
  second.AppendI8(200, 2, Modality::kText, true, twos, 2);
  EXPECT_TRUE(first.Coarse().SharesWith(index.Coarse()));
  EXPECT_FALSE(second.Coarse().SharesWith(index.Coarse()));
  EXPECT_EQ(Segs(first), (std::vector<int64_t>{1, 2, 100}));
  EXPECT_EQ(Segs(second), (std::vector<int64_t>{1, 2, 200}));
  EXPECT_EQ(first.Coarse().Codes(2)[0], 1);
  EXPECT_EQ(second.Coarse().Codes(2)[0], 2);
  EXPECT_EQ(first.Coarse().RowScale(2), 1);
  EXPECT_EQ(second.Coarse().RowScale(2), 2);
}

TEST(IndexUpkeepTest, LiveAndLastLive) {
  Index empty = NewIndex(4, Storage::kInt8, 0);
  EXPECT_EQ(empty.Live(), 0u);
  EXPECT_EQ(empty.LastLive(), 0);

  Index index = CountingIndex(3, 3);
  index.Delete(2);
  EXPECT_EQ(index.LastLive(), 2);
  index.Delete(0);
  index.Delete(1);
  EXPECT_EQ(index.Live(), 0u);
  EXPECT_EQ(index.LastLive(), 0);
}

TEST(IndexUpkeepTest, CompactKeepsLiveRowsInOrder) {
  Index index = CountingIndex(10, 10);
  index.Delete(2);
  index.Delete(7);
  Index compact = index.Compact(5);
  EXPECT_EQ(Segs(compact), (std::vector<int64_t>{1, 2, 4, 5, 6, 7, 9, 10}));
  EXPECT_EQ(compact.Live(), 8u);
  EXPECT_FALSE(compact.Coarse().SharesWith(index.Coarse()));
  for (size_t r = 0; r < compact.Rows(); ++r) {
    EXPECT_EQ(compact.Coarse().Codes(r)[0], compact.Seg(r)) << r;
    EXPECT_EQ(static_cast<int64_t>(compact.Item(r)), compact.Seg(r) - 1);
    EXPECT_EQ(compact.Mod(r), Modality::kText);
    EXPECT_TRUE(compact.SetsScale(r));
  }
  // The spare room takes appends without copying.
  Index next = compact.Next();
  std::vector<int8_t> codes = {1, 1, 1, 1};
  for (int i = 0; i < 5; ++i) next.AppendI8(20 + i, 0, Modality::kText, true, codes, 1);
  EXPECT_TRUE(next.Coarse().SharesWith(compact.Coarse()));
}

TEST(IndexUpkeepTest, SameStored) {
  Index index = CountingIndex(2, 2);
  std::vector<int8_t> codes = {2, 2, 2, 2};
  const StoredRow same = {.Seg = 2, .Item = 1, .Mod = Modality::kText,
                          .SetsScale = true, .Codes = codes, .Scale = 0.5f};
  EXPECT_TRUE(index.SameStored(1, same));
  EXPECT_FALSE(index.SameStored(0, same));

  std::vector<int8_t> other_codes = {2, 2, 2, 3};
  std::vector<int8_t> short_codes = {2, 2, 2};
  struct Case {
    const char* name;
    StoredRow row;
  };
  auto with = [&](auto change) {
    StoredRow r = same;
    change(r);
    return r;
  };
  const Case kCases[] = {
      {"segment", with([](StoredRow& r) { r.Seg = 3; })},
      {"item", with([](StoredRow& r) { r.Item = 2; })},
      {"modality", with([](StoredRow& r) { r.Mod = Modality::kAudio; })},
      {"flag", with([](StoredRow& r) { r.SetsScale = false; })},
      {"scale by one bit",
       with([](StoredRow& r) { r.Scale = std::nextafter(0.5f, 1.0f); })},
      {"a code", with([&](StoredRow& r) { r.Codes = other_codes; })},
      {"fewer codes", with([&](StoredRow& r) { r.Codes = short_codes; })},
  };
  for (const auto& c : kCases) EXPECT_FALSE(index.SameStored(1, c.row)) << c.name;

  Index f16 = NewIndex(4, Storage::kF16, 1);
  ASSERT_TRUE(f16.Append(2, 1, Modality::kText, true,
                         std::vector<float>{1, 1, 1, 1}));
  EXPECT_FALSE(f16.SameStored(0, same));
}

TEST(IndexUpkeepTest, AppendStoredTakesTheRecordAsItIs) {
  Index index = NewIndex(3, Storage::kInt8, 1);
  std::vector<int8_t> codes = {5, -6, 7, 99};  // beyond Dim: not stored
  StoredRow row = {.Seg = 42, .Item = 9, .Mod = Modality::kAudio,
                   .SetsScale = false, .Codes = codes, .Scale = 3};
  index.AppendStored(row);
  EXPECT_TRUE(index.SameStored(0, {.Seg = 42, .Item = 9, .Mod = Modality::kAudio,
                                   .SetsScale = false,
                                   .Codes = std::span(codes).first(3),
                                   .Scale = 3}));
  std::vector<float> row_values(3);
  index.Coarse().Row(row_values, 0);
  EXPECT_EQ(row_values, (std::vector<float>{15, -18, 21}));
}

}  // namespace
}  // namespace lumbra::search
