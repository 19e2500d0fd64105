#include "library/derived/vector_store.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/format.h"
#include "core/utf8.h"
#include "library/derived/segments.h"
#include "library/derived/vectors.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "search/db.h"
#include "search/fine.h"
#include "search/index_load.h"
#include "search/stored_row.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using SnapPtr = std::shared_ptr<const VecSnap>;

constexpr int kVecIndexDim = static_cast<int>(kCoarseDim);

// The condition that keeps the segments of the vector space, and its
// arguments: the space's length in characters, as substr counts them, and
// the space. Nothing for the empty space (every segment).
struct VectorSpaceCond {
  std::string sql;
  sqlitedb::Args args;
};

VectorSpaceCond vectorSpaceCond(const std::string& space) {
  if (space.empty()) return {};
  return {"fp IN (SELECT id FROM fingerprints WHERE substr(text, 1, ?) = ?)",
          {static_cast<int64_t>(core::RuneCount(space)),
           sqlitedb::Value(space)}};
}

// Puts the taken changed items back among those marked since.
void putBackChanged(Vectors& v, std::set<uint32_t>& taken) {
  v.dirty.merge(taken);
}

// Fills the snapshot's sample: up to 512 live rows that set the scale per
// modality, with their full vectors, reusing those of the previous
// snapshot's sample (prev may be null) for the rows it holds.
core::Result<void> makeVecSample(VecSnap& snap, const core::Context& ctx,
                              search::DB& db, const VecSnap* prev) {
  snap.sample.reset();
  snap.sampled.clear();
  if (snap.idx.Live() == 0) return {};
  search::SampleRowsResult picked =
      search::SampleRows(snap.idx, kSampleRowsPerModality);
  const bool reuse = prev != nullptr && prev->sample.has_value();

  // The rows whose full vectors must be read, each into a zeroed buffer: a
  // segment without a stored full vector keeps zeros.
  std::vector<int32_t> to_read;
  std::unordered_map<int32_t, size_t> read_at;
  for (int32_t row : picked.Rows) {
    if (reuse && prev->sampled.contains(row)) continue;
    if (read_at.emplace(row, to_read.size()).second) to_read.push_back(row);
  }
  std::vector<float> buf(to_read.size() * kSegmentDim, 0.0f);
  std::vector<std::span<float>> dst;
  dst.reserve(to_read.size());
  for (size_t i = 0; i < to_read.size(); ++i) {
    dst.emplace_back(buf.data() + i * kSegmentDim, kSegmentDim);
  }
  search::Fine fine = search::FineFromDB(snap.idx, db, "seg_id", "vec",
                                         "segment_vec768", "f16");
  if (auto r = fine(ctx, to_read, dst); !r) return r;

  search::Sample sample;
  sample.Vecs = search::Matrix(static_cast<int>(kSegmentDim),
                               search::Storage::kF16, picked.Rows.size());
  sample.Mod.reserve(picked.Rows.size());
  sample.Weight.reserve(picked.Rows.size());
  for (size_t i = 0; i < picked.Rows.size(); ++i) {
    const int32_t row = picked.Rows[i];
    core::Result<void> added;
    if (auto at = read_at.find(row); at != read_at.end()) {
      added = sample.Vecs.Append(dst[at->second]);
    } else {
      added = sample.Vecs.AppendRowOf(prev->sample->Vecs,
                                      prev->sampled.at(row));
    }
    if (!added) continue;  // the count below tells
    snap.sampled[row] = static_cast<int32_t>(sample.Vecs.Rows() - 1);
    sample.Mod.push_back(snap.idx.Mod(static_cast<size_t>(row)));
    sample.Weight.push_back(picked.Weights[i]);
  }
  if (sample.Vecs.Rows() != picked.Rows.size()) {
    snap.sampled.clear();
    return core::Fail(core::Errorf("sample of %d rows for %d",
                                   sample.Vecs.Rows(), picked.Rows.size()));
  }
  snap.sample = std::move(sample);
  return {};
}

// A new snapshot of the vector space's segments, read from the database.
core::Result<SnapPtr> readVecSnap(const std::string& space, const core::Context& ctx,
                            search::DB& db) {
  VectorSpaceCond cond = vectorSpaceCond(space);
  auto idx = search::LoadIndexWhere(ctx, db, kVecIndexDim, kIndexLoadPage,
                                    cond.sql, cond.args);
  if (!idx) return core::Fail(idx.error());
  search::ItemRows rows = search::NewItemRows(*idx);
  auto snap = std::make_shared<VecSnap>(
      VecSnap{.idx = std::move(*idx), .rows = std::move(rows)});
  if (auto r = makeVecSample(*snap, ctx, db, nullptr); !r) {
    return core::Fail(r.error());
  }
  return SnapPtr(std::move(snap));
}

// Takes the changed marks, loads a new snapshot and makes it current; on a
// failure the marks go back.
core::Result<SnapPtr> loadVectors(Vectors& v, const core::Context& ctx, search::DB& db) {
  std::set<uint32_t> taken = std::exchange(v.dirty, {});
  auto snap = readVecSnap(v.space, ctx, db);
  if (!snap) {
    putBackChanged(v, taken);
    return core::Fail(snap.error());
  }
  v.cur = *snap;
  v.stale = false;
  return v.cur;
}

// The successor of snapshot s with the changed items' rows as the database
// holds them; null when only a full load keeps the index in segment order.
// s itself when every changed item's rows are as they were.
core::Result<SnapPtr> updateVectors(const SnapPtr& s, const std::string& space,
                          const std::set<uint32_t>& items,
                          const core::Context& ctx, search::DB& db) {
  VectorSpaceCond cond = vectorSpaceCond(space);
  std::string sql = "SELECT " + std::string(search::kStoredRowColumns) +
                    " FROM segments WHERE vec256 IS NOT NULL AND item_rid "
                    "IN " +
                    std::string(kJSONEach);
  if (!cond.sql.empty()) sql += " AND " + cond.sql;
  sql += " ORDER BY id";
  sqlitedb::Args args{
      sqlitedb::Value(jsonList(std::vector<int64_t>(items.begin(),
                                                    items.end())))};
  args.insert(args.end(), cond.args.begin(), cond.args.end());
  auto result = db.Rows(ctx, sql, args);  // the records below point into it
  if (!result) return core::Fail(result.error());

  // The changed items' live rows in s, by segment id.
  std::unordered_map<int64_t, size_t> old;
  for (uint32_t item : items) {
    for (int32_t r : s->rows.Of(item)) {
      size_t row = static_cast<size_t>(r);
      if (s->idx.Mod(row) != search::Modality::kDeleted) {
        old[s->idx.Seg(row)] = row;
      }
    }
  }
  std::vector<search::StoredRow> fresh;
  for (const search::DBRow& row : *result) {
    auto stored = search::ReadStoredRow(row, kVecIndexDim);
    if (!stored) return core::Fail(stored.error());
    auto at = old.find(stored->Seg);
    if (at != old.end() && s->idx.SameStored(at->second, *stored)) {
      old.erase(at);
    } else {
      fresh.push_back(*stored);
    }
  }
  if (old.empty() && fresh.empty()) return s;

  search::Index next = s->idx.Next();
  for (const auto& [seg, row] : old) next.Delete(row);
  if (!fresh.empty() && next.LastLive() >= fresh.front().Seg) return SnapPtr();
  std::unordered_map<uint32_t, std::vector<int32_t>> added;
  for (const search::StoredRow& rec : fresh) {
    added[rec.Item].push_back(static_cast<int32_t>(next.Rows()));
    next.AppendStored(rec);
  }

  const size_t live = next.Live();
  const size_t dead = next.Rows() - live;
  std::shared_ptr<VecSnap> out;
  const VecSnap* prev = s.get();
  if (dead > std::max(live / 4, kLeastDeadToCompact)) {
    search::Index packed = next.Compact(live / 32 + 256);
    search::ItemRows rows = search::NewItemRows(packed);
    out = std::make_shared<VecSnap>(
        VecSnap{.idx = std::move(packed), .rows = std::move(rows)});
    prev = nullptr;  // row numbers changed
  } else {
    search::ItemRows rows = s->rows.Added() + added.size() > kMostItemsAdded
                                ? search::NewItemRows(next)
                                : s->rows.With(added);
    out = std::make_shared<VecSnap>(
        VecSnap{.idx = std::move(next), .rows = std::move(rows)});
  }
  if (auto r = makeVecSample(*out, ctx, db, prev); !r) {
    return core::Fail(r.error());
  }
  return SnapPtr(std::move(out));
}

}  // namespace

core::Result<SnapPtr> vectorIndex(const Library& lib, const core::Context& ctx) {
  Vectors& v = internal::Indexes(lib).vec;
  std::lock_guard lock(v.mu);
  if (v.cur && !v.stale && v.dirty.empty()) return v.cur;
  search::ConnDB db(internal::Reader(lib, ctx));
  if (v.cur && !v.stale && v.dirty.size() <= kMostChangedInPlace) {
    std::set<uint32_t> taken = std::exchange(v.dirty, {});
    auto next = updateVectors(v.cur, v.space, taken, ctx, db);
    if (!next) {
      putBackChanged(v, taken);
      return core::Fail(core::Errorf("library: vectors: %w", next.error()));
    }
    if (*next) {
      v.cur = std::move(*next);
      return v.cur;
    }
    putBackChanged(v, taken);  // declined: a full load takes them
  }
  auto loaded = loadVectors(v, ctx, db);
  if (!loaded) {
    return core::Fail(core::Errorf("library: vectors: %w", loaded.error()));
  }
  return loaded;
}

}  // namespace lumbra::library
