// The hash buckets of look-alike matching: the rows' hash words keyed by 17
// of their bits in each of 20 tables, so that a print meets only the prints
// that share a key with it instead of every representative.
#ifndef LUMBRA_LIBRARY_DERIVED_LOOKBUCKETS_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_LOOKBUCKETS_INTERNAL_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "library/derived/look_prints_internal.h"
#include "lookprint/tables.h"

namespace lumbra::library {

// Bits per bucket key: what the bucket width gives for an agreement of 57 of
// 64 bits.
inline constexpr int kLookKeyBits = 17;
// A bucket above this size is read only in a window of kLookWindow rows on
// each side of the row.
inline constexpr size_t kLookWideBucket = 512;
inline constexpr ptrdiff_t kLookWindow = 64;

// Every row not a duplicate (state 2), entered under the key of each of its
// three hash words in each table, at most once per bucket, so that buckets
// list row positions in ascending order; and the weak rows.
class LookBuckets {
 public:
  LookBuckets(const std::vector<lookRow>& rows, const std::vector<int8_t>& state)
      : seen_(rows.size(), 0) {
    const auto& bits = lookprint::LookBitTables();
    for (int t = 0; t < lookprint::kBitTables; ++t) {
      for (int32_t r = 0; r < static_cast<int32_t>(rows.size()); ++r) {
        if (state[r] == 2) continue;
        for (uint64_t w : rows[r].print.PHash) {
          auto& bucket = tables_[t][Key(bits[t], w)];
          if (bucket.empty() || bucket.back() != r) bucket.push_back(r);
        }
      }
    }
    for (int32_t r = 0; r < static_cast<int32_t>(rows.size()); ++r) {
      if (state[r] != 2 && rows[r].print.Weak) weak_.push_back(r);
    }
  }

  // Calls visit once for each row sharing a bucket with row p; a bucket of
  // more than 512 rows gives only the 64 rows on each side of p.
  template <typename Visit>
  void Mates(const lookRow& row, int32_t p, Visit&& visit) {
    if (++stamp_ == 0) {
      std::fill(seen_.begin(), seen_.end(), 0);
      stamp_ = 1;
    }
    const auto& bits = lookprint::LookBitTables();
    for (int t = 0; t < lookprint::kBitTables; ++t) {
      for (uint64_t w : row.print.PHash) {
        auto it = tables_[t].find(Key(bits[t], w));
        if (it == tables_[t].end()) continue;
        const auto& b = it->second;
        ptrdiff_t from = 0, to = static_cast<ptrdiff_t>(b.size());
        if (b.size() > kLookWideBucket) {
          const ptrdiff_t f = std::lower_bound(b.begin(), b.end(), p) - b.begin();
          from = std::max<ptrdiff_t>(0, f - kLookWindow);
          to = std::min<ptrdiff_t>(to, f + kLookWindow);
        }
        for (ptrdiff_t i = from; i < to; ++i) {
          if (seen_[b[i]] == stamp_) continue;
          seen_[b[i]] = stamp_;
          visit(b[i]);
        }
      }
    }
  }

  bool Seen(int32_t r) const { return seen_[r] == stamp_; }
  const std::vector<int32_t>& Weak() const { return weak_; }

 private:
  static uint32_t Key(const std::array<uint8_t, lookprint::kBitsPerTable>& bits,
                      uint64_t w) {
    uint32_t key = 0;
    for (int l = 0; l < kLookKeyBits; ++l) key |= uint32_t((w >> bits[l]) & 1) << l;
    return key;
  }

  std::array<std::unordered_map<uint32_t, std::vector<int32_t>>,
             lookprint::kBitTables>
      tables_;
  std::vector<int32_t> weak_;
  std::vector<uint32_t> seen_;
  uint32_t stamp_ = 0;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_LOOKBUCKETS_INTERNAL_H_
