#include "search/item_rows.h"

#include "search/index.h"

namespace lumbra::search {

ItemRows::ItemRows() : groups_(std::make_shared<const Groups>()) {}

ItemRows NewItemRows(const Index& index) {
  auto groups = std::make_shared<ItemRows::Groups>();
  size_t n = index.Rows();
  // Counts first, then each item's start in the order of its first row.
  std::vector<uint32_t> first_seen;
  for (size_t r = 0; r < n; ++r) {
    auto [it, fresh] = groups->group.try_emplace(index.Item(r));
    if (fresh) first_seen.push_back(index.Item(r));
    ++it->second.count;
  }
  uint32_t total = 0;
  for (uint32_t item : first_seen) {
    ItemRows::Group& g = groups->group[item];
    g.start = total;
    total += g.count;
  }
  groups->rows.resize(n);
  std::unordered_map<uint32_t, uint32_t> placed;
  placed.reserve(groups->group.size());
  for (size_t r = 0; r < n; ++r) {
    uint32_t item = index.Item(r);
    groups->rows[groups->group[item].start + placed[item]++] =
        static_cast<int32_t>(r);
  }
  ItemRows out;
  out.groups_ = std::move(groups);
  return out;
}

std::vector<int32_t> ItemRows::Of(uint32_t item) const {
  std::vector<int32_t> out;
  if (auto it = groups_->group.find(item); it != groups_->group.end()) {
    auto first = groups_->rows.begin() + it->second.start;
    out.assign(first, first + it->second.count);
  }
  if (auto it = more_.find(item); it != more_.end()) {
    out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

ItemRows ItemRows::With(
    const std::unordered_map<uint32_t, std::vector<int32_t>>& added) const {
  ItemRows out;
  out.groups_ = groups_;
  out.more_ = more_;
  for (const auto& [item, rows] : added) {
    std::vector<int32_t>& list = out.more_[item];
    list.insert(list.end(), rows.begin(), rows.end());
  }
  return out;
}

}  // namespace lumbra::search
