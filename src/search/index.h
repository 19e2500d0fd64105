// The coarse index of a library's meaning segments: a matrix of vectors with,
// for each row, its segment, its item, its modality and whether it counts
// toward the score statistics; and the parallel top-K scan over it.
#ifndef LUMBRA_SEARCH_INDEX_H_
#define LUMBRA_SEARCH_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/error.h"
#include "search/matrix.h"
#include "search/modality.h"
#include "search/shared_list.h"
#include "search/stats.h"

namespace lumbra::search {

// A set of non-negative integers (item row ids): bit i is bit i % 64 of word
// i / 64; words beyond the list read as zero.
struct Bitset {
  std::vector<uint64_t> w;

  // Sets bit i, growing the list with zero words as needed.
  void Set(uint64_t i);
  // Whether bit i is set.
  bool Has(uint64_t i) const;
};

// A candidate of a scan: an index row and its score.
struct Cand {
  int32_t Row = 0;
  float Score = 0;
};

// The k best candidates pushed, kept in a binary min-heap on Score.
class topK {
 public:
  explicit topK(int k) : k_(k) {}

  // Keeps c when fewer than k are held or when its score is strictly above
  // the smallest held (an equal score is refused: the earlier one stays).
  void push(Cand c);
  // Empties the heap, best score first.
  std::vector<Cand> sorted();
  // The held candidates in heap order.
  const std::vector<Cand>& heap() const { return c_; }

 private:
  void siftDown(size_t i);

  int k_;
  std::vector<Cand> c_;
};

struct ScanOptions {
  int Workers = 0;                 // tasks at most; 0 or less: one per processor
  int K = 0;                       // candidates to return
  const Bitset* Allowed = nullptr; // item row ids that may be returned; null: all
  std::vector<float> Scores;       // reused for the scores when it has room
};

struct ScanResult {
  std::vector<float> Scores;  // one per index row, deleted rows included
  std::vector<Cand> Top;      // best first
  search::Stats Stats;        // sums over the live rows that set the scale
};

// The rows [begin, end) one task of a scan walks.
struct ScanRange {
  size_t begin = 0;
  size_t end = 0;
};

// How a scan of `rows` rows splits over at most `workers` tasks:
// min(rows / 4,096 + 1, workers) tasks (at least one), task t taking
// [rows × t / n, rows × (t + 1) / n).
std::vector<ScanRange> ScanRanges(size_t rows, int workers);

// One row as a library database stores it.
struct StoredRow {
  int64_t Seg = 0;
  uint32_t Item = 0;
  Modality Mod = Modality::kImage;
  bool SetsScale = false;
  std::span<const int8_t> Codes;  // read in place: valid while its source is
  float Scale = 0;
};

// Rows of vectors with their segment, item, modality and scale flag. A row is
// never removed: Delete marks it, and a deleted row is scored but never
// returned nor counted. Once handed to readers an index is not changed; Next
// makes a successor that shares its lists and may be changed instead.
class Index {
 public:
  // An empty index (NewIndex) whose lists have room for `capacity` rows.
  Index(int dim, Storage storage, size_t capacity);
  Index(Index&&) = default;
  Index& operator=(Index&&) = default;

  int Dim() const { return coarse_.Dim(); }
  const Matrix& Coarse() const { return coarse_; }
  // The number of rows, deleted ones included.
  size_t Rows() const { return mod_.size(); }
  // The matrix's bytes and 14 per row (segment, item, modality, flag).
  int64_t Bytes() const;

  int64_t Seg(size_t r) const { return seg_[r]; }
  uint32_t Item(size_t r) const { return item_[r]; }
  Modality Mod(size_t r) const { return mod_[r]; }
  bool SetsScale(size_t r) const { return sets_scale_[r]; }

  // The vector subtracted from every stored float vector, or null. Set it
  // while the index has no rows.
  const std::vector<float>* Center() const { return center_.get(); }
  void SetCenter(std::vector<float> center);

  // Adds a row from the first Dim values of v, brought to unit length and
  // less the centre; "search: vector of %d, matrix of %d" when v is shorter.
  core::Result<void> Append(int64_t seg, uint32_t item, Modality mod,
                            bool sets_scale, std::span<const float> v);
  // Adds a row from stored codes (at least Dim) and their scale, as they are.
  void AppendI8(int64_t seg, uint32_t item, Modality mod, bool sets_scale,
                std::span<const int8_t> codes, float scale);
  // Marks row r deleted.
  void Delete(size_t r);

  // The query for a scan from the first Dim values of q, brought to unit
  // length; "search: vector of %d, matrix of %d" when q is shorter.
  core::Result<Query> PrepareQuery(std::span<const float> q) const;
  // Scores every row and returns the K best live allowed rows with the score
  // sums, on ScanRanges' tasks. Takes no lock: the index must not change
  // meanwhile, which the successor rule guarantees.
  ScanResult Scan(const Query& q, ScanOptions options) const;

  // As AppendI8 with the record's fields.
  void AppendStored(const StoredRow& s);
  // Whether row r holds exactly that record (an int8 index only).
  bool SameStored(size_t r, const StoredRow& s) const;
  // A successor sharing every list but the modalities with this index: marks
  // and appends on it leave this one as it was. One successor of an index is
  // built at a time.
  Index Next() const;
  // The number of rows not deleted.
  size_t Live() const;
  // The segment id of the last row not deleted; 0 when there is none.
  int64_t LastLive() const;
  // A new index of the live rows in their order, with room for `spare` more.
  Index Compact(size_t spare) const;

 private:
  Index(const Index&) = default;
  void AddRowData(int64_t seg, uint32_t item, Modality mod, bool sets_scale);

  Matrix coarse_;
  SharedList<int64_t> seg_;
  SharedList<uint32_t> item_;
  std::vector<Modality> mod_;
  SharedList<bool> sets_scale_;
  std::shared_ptr<const std::vector<float>> center_;
  std::vector<float> tmp_;
};

// An empty index whose lists have room for `capacity` rows.
Index NewIndex(int dim, Storage storage, size_t capacity);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_INDEX_H_
