#include "library/derived/lookmatch.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "library/derived/look_prints_internal.h"
#include "library/derived/lookbuckets_internal.h"
#include "library/derived/lookmatch_internal.h"
#include "library/library_internal.h"
#include "lookprint/distance.h"
#include "lookprint/tables.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sql = store::sqlitedb;
using lookprint::LookGrid;
using lookprint::LookPrint;

namespace {

constexpr size_t kChunk = 64;
// Rows × items to compare above which hash buckets replace the full scan.
constexpr double kBucketsAbove = 300'000'000;
constexpr size_t kMostCandidates = 32;
constexpr size_t kKeptGrids = 2048;

// The identity of a print: equal keys are identical prints.
struct LookKey {
  std::array<uint64_t, 3> ph;
  std::array<uint8_t, 64> tiny;
  double aspect;
  bool operator==(const LookKey&) const = default;
};
struct LookKeyHash {
  size_t operator()(const LookKey& k) const {
    uint64_t h = std::bit_cast<uint64_t>(k.aspect);
    for (uint64_t w : k.ph) h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
    for (size_t i = 0; i < 64; i += 8) {
      uint64_t w;
      std::memcpy(&w, k.tiny.data() + i, 8);
      h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
    }
    return h ^ (h >> 29);
  }
};

LookKey keyOf(const LookPrint& p) { return {p.PHash, p.Tiny, p.Aspect}; }

// The candidates of one item: representatives in the order found, and
// whether they are the single representative of an identical print.
struct LookCands {
  std::vector<int32_t> list;
  bool twin = false;
};

struct Found {
  int32_t v;
  double d;
};

struct LookPair {
  int64_t a, b;
  double d;
  sql::Bytes pa, pb;
};

// The state of one run.
class LookMatcher {
 public:
  LookMatcher(Library& lib, std::vector<lookRow> rows)
      : lib_(lib), rows_(std::move(rows)) {
    const size_t n = rows_.size();
    state_.resize(n);
    rep_.assign(n, -1);
    rep_diff_.assign(n, 0);
    full_.assign(n, false);
    for (size_t i = 0; i < n; ++i) {
      const auto r = static_cast<int32_t>(i);
      state_[i] = static_cast<int8_t>(rows_[i].state);
      if (state_[i] == 0) todo_.push_back(r);
      if (state_[i] == 1) {
        reps_.push_back(r);
        twins_.emplace(keyOf(rows_[i].print), r);
      }
    }
  }

  std::vector<int32_t>& Todo() { return todo_; }
  size_t Rows() const { return rows_.size(); }
  void UseBuckets() { buckets_.emplace(rows_, state_); }

  std::vector<LookCands> Candidates(std::span<const int32_t> chunk);
  core::Result<void> ReadGrids(const core::Context& ctx,
                               std::span<const int32_t> chunk,
                               const std::vector<LookCands>& cands);
  int64_t Compare(const core::Context& ctx, std::span<const int32_t> chunk,
                  const std::vector<LookCands>& cands,
                  std::vector<std::vector<Found>>& found);
  void Settle(std::span<const int32_t> chunk, const std::vector<LookCands>& cands,
              const std::vector<std::vector<Found>>& found,
              std::vector<LookPair>& pairs, std::vector<int32_t>& settled);
  core::Result<void> Keep(const std::vector<int32_t>& settled,
                          const std::vector<LookPair>& pairs);
  void TrimGrids(size_t keep);

 private:
  const LookGrid* GridOf(int32_t r) const {
    auto it = grids_.find(rows_[r].rid);
    return it == grids_.end() || !it->second ? nullptr : &*it->second;
  }

  Library& lib_;
  std::vector<lookRow> rows_;
  std::vector<int8_t> state_;
  std::vector<int32_t> rep_;
  std::vector<float> rep_diff_;
  std::vector<bool> full_;
  std::vector<int32_t> todo_;
  std::vector<int32_t> reps_;
  std::unordered_map<LookKey, int32_t, LookKeyHash> twins_;
  std::optional<LookBuckets> buckets_;
  std::unordered_map<int64_t, std::optional<LookGrid>> grids_;
  std::unordered_map<int64_t, uint64_t> wanted_;
  uint64_t tick_ = 0;
  lookprint::CellScratch cells_;
};

std::vector<LookCands> LookMatcher::Candidates(std::span<const int32_t> chunk) {
  std::vector<LookCands> out(chunk.size());
  struct Near {
    int32_t v;
    int d;
  };
  std::vector<Near> nears;
  for (size_t i = 0; i < chunk.size(); ++i) {
    const int32_t p = chunk[i];
    const LookPrint& P = rows_[p].print;
    const LookKey key = keyOf(P);
    if (!full_[p]) {
      if (auto it = twins_.find(key); it != twins_.end()) {
        int32_t r = it->second;
        if (state_[r] == 2 && rep_[r] >= 0) r = rep_[r];
        if (state_[r] == 1 && r != p) {
          out[i] = {{r}, true};
          continue;
        }
      }
    }
    nears.clear();
    auto consider = [&](int32_t q) {
      if (q == p || state_[q] != 1) return;
      const LookPrint& Q = rows_[q].print;
      if (lookprint::LookCandidates(P, Q)) {
        nears.push_back({q, lookprint::HashDistance(P, Q)});
      }
    };
    if (buckets_) {
      buckets_->Mates(rows_[p], p, consider);
      if (P.Weak) {
        for (int32_t q : buckets_->Weak()) {
          if (!buckets_->Seen(q)) consider(q);
        }
      }
    } else {
      for (int32_t q : reps_) consider(q);
    }
    if (nears.size() > kMostCandidates) {
      std::partial_sort(nears.begin(), nears.begin() + kMostCandidates,
                        nears.end(), [](const Near& a, const Near& b) {
                          return a.d != b.d ? a.d < b.d : a.v < b.v;
                        });
      nears.resize(kMostCandidates);
    }
    for (const Near& n : nears) out[i].list.push_back(n.v);
    // Later items of the chunk compare with it; Settle decides its state.
    state_[p] = 1;
    reps_.push_back(p);
    twins_.emplace(key, p);
  }
  return out;
}

core::Result<void> LookMatcher::ReadGrids(const core::Context& ctx,
                                          std::span<const int32_t> chunk,
                                          const std::vector<LookCands>& cands) {
  ++tick_;
  std::vector<int64_t> missing;
  auto want = [&](int32_t r) {
    const int64_t rid = rows_[r].rid;
    auto [it, fresh] = wanted_.insert_or_assign(rid, tick_);
    (void)it;
    (void)fresh;
    if (!grids_.contains(rid)) missing.push_back(rid);
  };
  for (size_t i = 0; i < chunk.size(); ++i) {
    if (cands[i].list.empty()) continue;
    want(chunk[i]);
    for (int32_t c : cands[i].list) want(c);
  }
  if (missing.empty()) return {};
  std::sort(missing.begin(), missing.end());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  auto read = lookGrids(lib_, ctx, missing);
  if (!read) return core::Fail(read.error());
  for (int64_t rid : missing) {
    auto row = std::lower_bound(
        rows_.begin(), rows_.end(), rid,
        [](const lookRow& r, int64_t v) { return r.rid < v; });
    std::optional<LookGrid> grid;
    if (auto g = read->find(rid); g != read->end() && row != rows_.end() &&
                                  row->rid == rid) {
      LookPrint p = row->print;
      p.Grid = std::move(g->second);
      grid = LookGrid::Of(p, cells_);
    }
    grids_[rid] = std::move(grid);
  }
  return {};
}

int64_t LookMatcher::Compare(const core::Context& ctx,
                             std::span<const int32_t> chunk,
                             const std::vector<LookCands>& cands,
                             std::vector<std::vector<Found>>& found) {
  found.assign(chunk.size(), {});
  struct Job {
    size_t item;
    int32_t cand;
  };
  std::vector<Job> jobs;
  for (size_t i = 0; i < chunk.size(); ++i) {
    for (int32_t c : cands[i].list) jobs.push_back({i, c});
  }
  if (jobs.empty()) return 0;
  const unsigned procs = std::max(1u, std::thread::hardware_concurrency());
  const unsigned workers = std::min(
      {2u, procs, static_cast<unsigned>(jobs.size())});
  std::atomic<size_t> next{0};
  std::mutex mu;
  int64_t compared = 0;
  auto work = [&] {
    lookprint::LookScratch scratch;
    for (;;) {
      if (ctx.Done()) return;
      const size_t j = next.fetch_add(1);
      if (j >= jobs.size()) return;
      const Job& job = jobs[j];
      const double d = scratch.Diff(GridOf(chunk[job.item]), GridOf(job.cand),
                                    lookprint::kMaxLookLimit);
      std::lock_guard hold(mu);
      ++compared;
      if (d <= lookprint::kMaxLookLimit) found[job.item].push_back({job.cand, d});
    }
  };
  {
    std::vector<std::jthread> threads;
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
  }
  return compared;
}

void LookMatcher::Settle(std::span<const int32_t> chunk,
                         const std::vector<LookCands>& cands,
                         const std::vector<std::vector<Found>>& found,
                         std::vector<LookPair>& pairs,
                         std::vector<int32_t>& settled) {
  std::map<int32_t, double> kept;
  for (size_t i = 0; i < chunk.size(); ++i) {
    const int32_t p = chunk[i];
    kept.clear();
    for (Found f : found[i]) {
      if (state_[f.v] == 2 && rep_[f.v] >= 0) {
        f.d += rep_diff_[f.v];
        f.v = rep_[f.v];
      }
      if (state_[f.v] != 1 || f.v == p || f.d > lookprint::kMaxLookLimit) {
        continue;
      }
      auto [it, fresh] = kept.emplace(f.v, f.d);
      if (!fresh) it->second = std::min(it->second, f.d);
    }
    // The least distance; the map's order gives ties to the lower row.
    auto best = kept.end();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (best == kept.end() || it->second < best->second) best = it;
    }
    std::vector<std::pair<int32_t, double>> mine;
    if (best != kept.end() && best->second <= kLookDuplicateDiff) {
      state_[p] = 2;
      rep_[p] = best->first;
      rep_diff_[p] = static_cast<float>(best->second);
      mine.emplace_back(best->first, best->second);
    } else if (cands[i].twin) {
      // Identical to a representative yet not within reach of it: compare
      // it again later in this run, in full.
      full_[p] = true;
      todo_.push_back(p);
      continue;
    } else {
      state_[p] = 1;
      mine.assign(kept.begin(), kept.end());
    }
    settled.push_back(p);
    for (const auto& [c, d] : mine) {
      int32_t a = p, b = c;
      if (rows_[a].rid > rows_[b].rid) std::swap(a, b);
      pairs.push_back({rows_[a].rid, rows_[b].rid, d,
                       lookPHashBytes(rows_[a].print),
                       lookPHashBytes(rows_[b].print)});
    }
  }
}

core::Result<void> LookMatcher::Keep(const std::vector<int32_t>& settled,
                                     const std::vector<LookPair>& pairs) {
  std::vector<sql::Statement> statements;
  for (const LookPair& p : pairs) {
    // Only while both prints are the ones compared.
    statements.push_back(
        {"INSERT INTO dup_pairs (a_rid, b_rid, diff) SELECT ?, ?, ? WHERE "
         "(SELECT COUNT(*) FROM look_prints WHERE (item_rid = ? AND phash = ?) "
         "OR (item_rid = ? AND phash = ?)) = 2 "
         "ON CONFLICT (a_rid, b_rid) DO UPDATE SET diff = excluded.diff",
         {p.a, p.b, p.d, p.a, p.pa, p.b, p.pb}});
  }
  for (int32_t r : settled) {
    statements.push_back(
        {"UPDATE look_prints SET matched = ? WHERE item_rid = ? AND "
         "version = ? AND phash = ?",
         {static_cast<int64_t>(state_[r]), rows_[r].rid,
          lookprint::kLookPrintVersion, lookPHashBytes(rows_[r].print)}});
  }
  if (statements.empty()) return {};
  const core::Context wctx = core::Context::Background();
  return internal::Change(
      lib_, wctx, 0, [&]() -> core::Result<std::vector<std::string>> {
        auto r = internal::Writer(lib_).Transaction(wctx, statements);
        if (!r) return core::Fail(sql::Wrap("look-alike pairs", r.error()));
        return std::vector<std::string>{};
      });
}

void LookMatcher::TrimGrids(size_t keep) {
  if (grids_.size() <= keep) return;
  std::vector<uint64_t> ticks;
  ticks.reserve(grids_.size());
  for (const auto& [rid, g] : grids_) ticks.push_back(wanted_[rid]);
  std::sort(ticks.begin(), ticks.end());
  const uint64_t cut = ticks[ticks.size() - keep];
  std::erase_if(grids_, [&](const auto& g) { return wanted_[g.first] < cut; });
  std::erase_if(wanted_, [&](const auto& w) { return w.second < cut; });
}

}  // namespace

core::Result<MatchReport> matchLookAlikes(Library& lib,
                                          const core::Context& ctx,
                                          const MatchProgress& progress,
                                          int64_t budget) {
  LookRunLock hold(lib);
  auto repaired = lookRepair(lib, ctx);
  if (!repaired) return core::Fail(repaired.error());
  auto rows = lookRows(lib, ctx);
  if (!rows) return core::Fail(rows.error());
  LookMatcher m(lib, std::move(*rows));
  MatchReport report;
  const int64_t total = static_cast<int64_t>(m.Todo().size());
  if (total == 0) return report;
  auto tell = progress ? progress : [](int64_t, int64_t) {};
  tell(0, total);
  if (static_cast<double>(m.Rows()) * static_cast<double>(total) > kBucketsAbove) {
    m.UseBuckets();
  }

  size_t at = 0;
  std::vector<std::vector<Found>> found;
  for (; at < m.Todo().size(); at += kChunk) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    if (budget <= 0) break;
    const std::vector<int32_t> chunk(
        m.Todo().begin() + at,
        m.Todo().begin() + std::min(m.Todo().size(), at + kChunk));
    const auto cands = m.Candidates(chunk);
    auto grids = m.ReadGrids(ctx, chunk, cands);
    if (!grids) return core::Fail(grids.error());
    const int64_t compared = m.Compare(ctx, chunk, cands, found);
    if (auto err = ctx.Err()) return core::Fail(*err);
    std::vector<LookPair> pairs;
    std::vector<int32_t> settled;
    m.Settle(chunk, cands, found, pairs, settled);
    auto kept = m.Keep(settled, pairs);
    if (!kept) return core::Fail(kept.error());
    report.Compared += static_cast<int64_t>(settled.size());
    tell(std::min(total, report.Compared), total);
    m.TrimGrids(kKeptGrids);
    report.Pairs += static_cast<int64_t>(pairs.size());
    report.Checked += compared;
    budget -= compared;
  }
  report.More = at < m.Todo().size();
  return report;
}

core::Result<MatchReport> MatchLookAlikes(Library& lib,
                                          const core::Context& ctx,
                                          const MatchProgress& progress) {
  return matchLookAlikes(lib, ctx, progress, kLookMatchBudget);
}

}  // namespace lumbra::library
