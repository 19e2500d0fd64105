#include "search/item_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "search/index.h"

namespace lumbra::search {
namespace {

Index IndexOfItems(const std::vector<uint32_t>& items) {
  Index index = NewIndex(2, Storage::kInt8, items.size());
  std::vector<int8_t> codes = {1, 1};
  for (size_t r = 0; r < items.size(); ++r) {
    index.AppendI8(static_cast<int64_t>(r + 1), items[r], Modality::kText,
                   true, codes, 1);
  }
  return index;
}

TEST(ItemRowsTest, GroupsRowsByItem) {
  Index index = IndexOfItems({5, 7, 5, 9, 7, 5});
  index.Delete(2);  // deleted rows stay listed
  ItemRows rows = NewItemRows(index);
  struct Case {
    uint32_t item;
    std::vector<int32_t> want;
  };
  const Case kCases[] = {
      {5, {0, 2, 5}},
      {7, {1, 4}},
      {9, {3}},
      {6, {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(rows.Of(c.item), c.want) << c.item;
  EXPECT_EQ(rows.Added(), 0u);
  EXPECT_TRUE(ItemRows().Of(5).empty());
}

TEST(ItemRowsTest, WithAddsRowsAndLeavesTheOlderRecord) {
  ItemRows rows = NewItemRows(IndexOfItems({5, 7, 5}));
  ItemRows first = rows.With({{5, {3}}, {8, {4}}});
  ItemRows second = first.With({{5, {6, 7}}});

  EXPECT_EQ(rows.Of(5), (std::vector<int32_t>{0, 2}));
  EXPECT_TRUE(rows.Of(8).empty());
  EXPECT_EQ(rows.Added(), 0u);

  EXPECT_EQ(first.Of(5), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(first.Of(8), (std::vector<int32_t>{4}));  // known only as added
  EXPECT_EQ(first.Of(7), (std::vector<int32_t>{1}));
  EXPECT_EQ(first.Added(), 2u);

  EXPECT_EQ(second.Of(5), (std::vector<int32_t>{0, 2, 3, 6, 7}));
  EXPECT_EQ(second.Added(), 2u);
}

}  // namespace
}  // namespace lumbra::search
