// Keeping an index current: successors, stored rows, compaction.
#include <algorithm>
#include <cassert>

#include "search/index.h"

namespace lumbra::search {

void Index::AppendStored(const StoredRow& s) {
  AppendI8(s.Seg, s.Item, s.Mod, s.SetsScale, s.Codes, s.Scale);
}

bool Index::SameStored(size_t r, const StoredRow& s) const {
  assert(r < Rows());
  if (coarse_.storage() != Storage::kInt8) return false;
  if (seg_[r] != s.Seg || item_[r] != s.Item || mod_[r] != s.Mod ||
      sets_scale_[r] != s.SetsScale || coarse_.RowScale(r) != s.Scale) {
    return false;
  }
  std::span<const int8_t> codes = coarse_.Codes(r);
  return s.Codes.size() == codes.size() &&
         std::equal(codes.begin(), codes.end(), s.Codes.begin());
}

Index Index::Next() const {
  // The copy shares the matrix's lists and the segment, item and flag lists,
  // and copies the modalities, so that marks stay its own.
  return Index(*this);
}

size_t Index::Live() const {
  return static_cast<size_t>(
      std::count_if(mod_.begin(), mod_.end(),
                    [](Modality m) { return m != Modality::kDeleted; }));
}

int64_t Index::LastLive() const {
  for (size_t r = Rows(); r > 0; --r) {
    if (mod_[r - 1] != Modality::kDeleted) return seg_[r - 1];
  }
  return 0;
}

Index Index::Compact(size_t spare) const {
  Index out(Dim(), coarse_.storage(), Live() + spare);
  out.center_ = center_;
  for (size_t r = 0; r < Rows(); ++r) {
    if (mod_[r] == Modality::kDeleted) continue;
    // Same Dim and storage: the copy cannot fail.
    (void)out.coarse_.AppendRowOf(coarse_, r);
    out.AddRowData(seg_[r], item_[r], mod_[r], sets_scale_[r]);
  }
  return out;
}

}  // namespace lumbra::search
