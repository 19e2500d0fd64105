#include "search/index.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/format.h"
#include "core/parallel.h"
#include "search/dot.h"
#include "sysinfo/sysinfo.h"

namespace lumbra::search {
namespace {

// Rows a scan task scores together before it visits them one by one.
constexpr size_t kChunkRows = 1024;
// Rows per scan task before a second task is worth starting.
constexpr size_t kRowsPerTask = 4096;

// What one scan task gathers: its own candidates and sums, each on cache
// lines of its own so that tasks never write to a line another reads.
struct alignas(64) TaskResult {
  explicit TaskResult(int k) : top(k) {}
  topK top;
  Stats stats;
};

}  // namespace

void Bitset::Set(uint64_t i) {
  size_t word = static_cast<size_t>(i / 64);
  if (word >= w.size()) w.resize(word + 1, 0);
  w[word] |= uint64_t{1} << (i % 64);
}

bool Bitset::Has(uint64_t i) const {
  size_t word = static_cast<size_t>(i / 64);
  return word < w.size() && (w[word] >> (i % 64) & 1) != 0;
}

void topK::push(Cand cand) {
  if (k_ <= 0) return;
  if (c_.size() < static_cast<size_t>(k_)) {
    c_.push_back(cand);
    size_t i = c_.size() - 1;
    while (i > 0) {
      size_t parent = (i - 1) / 2;
      if (!(c_[parent].Score > c_[i].Score)) break;
      std::swap(c_[parent], c_[i]);
      i = parent;
    }
    return;
  }
  if (!(cand.Score > c_[0].Score)) return;
  c_[0] = cand;
  siftDown(0);
}

void topK::siftDown(size_t i) {
  size_t n = c_.size();
  while (true) {
    size_t choice = i;
    size_t left = 2 * i + 1;
    size_t right = left + 1;
    if (left < n && c_[left].Score < c_[choice].Score) choice = left;
    if (right < n && c_[right].Score < c_[choice].Score) choice = right;
    if (choice == i) return;
    std::swap(c_[i], c_[choice]);
    i = choice;
  }
}

std::vector<Cand> topK::sorted() {
  std::vector<Cand> out(c_.size());
  for (size_t end = c_.size(); end > 0; --end) {
    out[end - 1] = c_[0];
    c_[0] = c_.back();
    c_.pop_back();
    if (!c_.empty()) siftDown(0);
  }
  return out;
}

std::vector<ScanRange> ScanRanges(size_t rows, int workers) {
  size_t w = static_cast<size_t>(std::max(workers, 1));
  size_t n = std::min(rows / kRowsPerTask + 1, w);
  std::vector<ScanRange> out(n);
  for (size_t t = 0; t < n; ++t) {
    out[t] = {rows * t / n, rows * (t + 1) / n};
  }
  return out;
}

Index::Index(int dim, Storage storage, size_t capacity)
    : coarse_(dim, storage, capacity),
      seg_(capacity),
      item_(capacity),
      sets_scale_(capacity) {
  mod_.reserve(capacity);
}

Index NewIndex(int dim, Storage storage, size_t capacity) {
  return Index(dim, storage, capacity);
}

int64_t Index::Bytes() const {
  return coarse_.Bytes() + 14 * static_cast<int64_t>(Rows());
}

void Index::SetCenter(std::vector<float> center) {
  assert(Rows() == 0);
  center_ = std::make_shared<const std::vector<float>>(std::move(center));
}

void Index::AddRowData(int64_t seg, uint32_t item, Modality mod,
                       bool sets_scale) {
  seg_.push_back(seg);
  item_.push_back(item);
  mod_.push_back(mod);
  sets_scale_.push_back(sets_scale);
}

core::Result<void> Index::Append(int64_t seg, uint32_t item, Modality mod,
                                 bool sets_scale, std::span<const float> v) {
  size_t d = static_cast<size_t>(Dim());
  if (v.size() < d) {
    return core::Fail(core::Errorf("search: vector of %d, matrix of %d",
                                   v.size(), Dim()));
  }
  tmp_.assign(v.begin(), v.begin() + d);
  UnitLength(tmp_);
  if (center_) {
    for (size_t i = 0; i < d && i < center_->size(); ++i) {
      tmp_[i] -= (*center_)[i];
    }
  }
  if (auto r = coarse_.Append(tmp_); !r) return r;
  AddRowData(seg, item, mod, sets_scale);
  return {};
}

void Index::AppendI8(int64_t seg, uint32_t item, Modality mod, bool sets_scale,
                     std::span<const int8_t> codes, float scale) {
  coarse_.AppendI8(codes, scale);
  AddRowData(seg, item, mod, sets_scale);
}

void Index::Delete(size_t r) {
  assert(r < Rows());
  mod_[r] = Modality::kDeleted;
}

core::Result<Query> Index::PrepareQuery(std::span<const float> q) const {
  size_t d = static_cast<size_t>(Dim());
  if (q.size() < d) {
    return core::Fail(core::Errorf("search: vector of %d, matrix of %d",
                                   q.size(), Dim()));
  }
  std::vector<float> unit(q.begin(), q.begin() + d);
  UnitLength(unit);
  Query out = coarse_.Prepare(unit);
  if (center_ && center_->size() >= d) {
    out.Offset = DotF32(unit, *center_);
  }
  return out;
}

ScanResult Index::Scan(const Query& q, ScanOptions options) const {
  size_t rows = Rows();
  ScanResult res;
  if (options.Scores.capacity() >= rows) res.Scores = std::move(options.Scores);
  res.Scores.resize(rows);

  int workers = options.Workers > 0 ? options.Workers : sysinfo::Get().Cores;
  std::vector<ScanRange> ranges = ScanRanges(rows, workers);
  std::vector<TaskResult> tasks(ranges.size(), TaskResult(options.K));
  std::span<float> scores(res.Scores);
  const Bitset* allowed = options.Allowed;

  core::ParallelFor(ranges.size(), ranges.size(), [&](size_t t) {
    // The sums grow on every row: kept on this task's stack until the end.
    Stats stats;
    topK& top = tasks[t].top;
    for (size_t first = ranges[t].begin; first < ranges[t].end;
         first += kChunkRows) {
      size_t end = std::min(first + kChunkRows, ranges[t].end);
      coarse_.Score(q, first, end, scores);
      for (size_t r = first; r < end; ++r) {
        Modality m = mod_[r];
        if (m == Modality::kDeleted) continue;
        double x = scores[r];
        if (sets_scale_[r] && static_cast<size_t>(m) < 3) {
          // Counted before the Allowed test: the sums describe every live
          // row that sets the scale, whatever the search may return. Only
          // modalities 0-2 exist; any other byte could not be counted.
          size_t slot = static_cast<size_t>(m);
          stats.N[slot] += 1;
          stats.Sum[slot] += x;
          // A float32 score squares exactly in 64 bits, so this sum is the
          // fused multiply-add's to the bit, without a library call.
          stats.SumSq[slot] += x * x;
        }
        if (allowed != nullptr && !allowed->Has(item_[r])) continue;
        top.push({static_cast<int32_t>(r), scores[r]});
      }
    }
    tasks[t].stats = stats;
  });

  topK top(options.K);
  for (TaskResult& task : tasks) {
    res.Stats.Merge(task.stats);
    for (const Cand& c : task.top.heap()) top.push(c);
  }
  res.Top = top.sorted();
  return res;
}

}  // namespace lumbra::search
