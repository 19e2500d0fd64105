// The rows of each item in one index.
#ifndef LUMBRA_SEARCH_ITEM_ROWS_H_
#define LUMBRA_SEARCH_ITEM_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace lumbra::search {

class Index;

// Item row id → the index rows of that item: a group built with the index
// (each item's rows together and ascending, items in the order of their first
// rows) followed by rows added later. Deleted rows stay listed; users skip
// rows whose modality is deleted. A record is never changed once made: With
// returns a new one sharing the groups.
class ItemRows {
 public:
  ItemRows();

  // The item's rows: its group, then its added rows; empty when it has none.
  std::vector<int32_t> Of(uint32_t item) const;
  // A new record sharing these groups whose added rows are this one's with
  // each given list appended after the item's existing ones.
  ItemRows With(
      const std::unordered_map<uint32_t, std::vector<int32_t>>& added) const;
  // The number of items that have added rows.
  size_t Added() const { return more_.size(); }

 private:
  friend ItemRows NewItemRows(const Index& index);

  struct Group {
    uint32_t start = 0;
    uint32_t count = 0;
  };
  struct Groups {
    std::unordered_map<uint32_t, Group> group;
    std::vector<int32_t> rows;
  };

  std::shared_ptr<const Groups> groups_;
  std::unordered_map<uint32_t, std::vector<int32_t>> more_;
};

// The item rows of every row of the index, with no added rows.
ItemRows NewItemRows(const Index& index);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_ITEM_ROWS_H_
