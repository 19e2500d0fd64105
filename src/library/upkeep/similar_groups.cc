#include "library/upkeep/similar_groups.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "library/library_internal.h"
#include "library/model/lists_internal.h"
#include "library/upkeep/duplicates_internal.h"
#include "library/upkeep/similar_groups_internal.h"
#include "lookprint/print.h"
#include "lookprint/tables.h"
#include "search/dot.h"
#include "search/vecbytes.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sql = store::sqlitedb;

namespace {

constexpr double kStrongDiff = 0.06;
constexpr int64_t kPairsPerCandidate = 32;
constexpr int64_t kPairsSlack = 1000;
constexpr int64_t kPairPage = 20000;
constexpr size_t kPrintBatch = 500;
constexpr size_t kHashFrom = 4000;
constexpr size_t kPrintBytes = 1536;
constexpr int kDims = 768;

struct Candidates {
  std::vector<int64_t> rids;
  std::vector<bool> has;  // has a feature print
  int64_t uncompared = 0;
};

core::Result<Candidates> similarCandidates(const Library& lib,
                                           const core::Context& ctx) {
  auto rows = internal::Reader(lib, ctx).Query(
      ctx,
      "SELECT i.rid, EXISTS (SELECT 1 FROM look_prints p WHERE p.item_rid = "
      "i.rid AND p.version = ? AND p.problem = '' AND p.matched <> 0), "
      "EXISTS (SELECT 1 FROM vision v WHERE v.item_rid = i.rid AND "
      "v.feature_print IS NOT NULL) "
      "FROM items i WHERE i.deleted_at IS NULL AND i.kind = 'image' "
      "ORDER BY i.rid",
      {lookprint::kLookPrintVersion});
  if (!rows) return core::Fail(sql::Wrap("similar", rows.error()));
  Candidates c;
  for (const auto& row : rows->rows) {
    const bool matched = sql::AsInt(row[1]) != 0;
    const bool has = sql::AsInt(row[2]) != 0;
    c.rids.push_back(sql::AsInt(row[0]));
    c.has.push_back(has);
    if (!matched && !has) ++c.uncompared;
  }
  return c;
}

core::Result<pairGraph> lookPairGraph(const Library& lib,
                                      const core::Context& ctx,
                                      const std::vector<int64_t>& rids,
                                      double limit) {
  pairGraph g(static_cast<int32_t>(rids.size()));
  std::unordered_map<int64_t, int32_t> extra;
  auto nodeOf = [&](int64_t rid, bool strong) -> std::optional<int32_t> {
    auto it = std::lower_bound(rids.begin(), rids.end(), rid);
    if (it != rids.end() && *it == rid) {
      return static_cast<int32_t>(it - rids.begin());
    }
    if (!strong) return std::nullopt;
    if (auto e = extra.find(rid); e != extra.end()) return e->second;
    const auto node = static_cast<int32_t>(g.parent.size());
    g.parent.push_back(node);
    extra.emplace(rid, node);
    return node;
  };
  const int64_t most = kPairsPerCandidate * static_cast<int64_t>(rids.size()) +
                       kPairsSlack;
  int64_t read = 0;
  int64_t after_a = -1, after_b = -1;
  while (read < most) {
    const int64_t page = std::min(most - read, kPairPage);
    auto rows = internal::Reader(lib, ctx).Query(
        ctx,
        "SELECT a_rid, b_rid, diff FROM dup_pairs WHERE diff <= ? AND "
        "(a_rid, b_rid) > (?, ?) ORDER BY a_rid, b_rid LIMIT ?",
        {limit, after_a, after_b, page});
    if (!rows) return core::Fail(sql::Wrap("similar", rows.error()));
    for (const auto& row : rows->rows) {
      after_a = sql::AsInt(row[0]);
      after_b = sql::AsInt(row[1]);
      const bool strong = sql::AsFloat(row[2]) <= kStrongDiff;
      const auto a = nodeOf(after_a, strong);
      const auto b = nodeOf(after_b, strong);
      if (!a || !b) continue;
      if (strong) {
        g.unite(*a, *b);
      } else {
        g.edges.push_back({*a, *b, true});
      }
    }
    read += static_cast<int64_t>(rows->rows.size());
    if (static_cast<int64_t>(rows->rows.size()) < kPairPage) break;
    if (auto err = ctx.Err()) return core::Fail(*err);
  }
  return g;
}

core::Result<int64_t> featurePrints(
    const Library& lib, const core::Context& ctx,
    const std::vector<int64_t>& rids, const std::vector<bool>& has,
    const std::function<void(int32_t, std::span<const float>)>& visit) {
  std::vector<float> buf(kDims);
  std::vector<int64_t> batch;
  std::unordered_map<int64_t, int32_t> index;
  int64_t count = 0;
  auto flush = [&]() -> core::Result<void> {
    auto rows = internal::Reader(lib, ctx).Query(
        ctx,
        "SELECT item_rid, feature_print FROM vision WHERE item_rid IN "
        "(SELECT value FROM json_each(?))",
        {jsonList(batch)});
    if (!rows) return core::Fail(sql::Wrap("feature prints", rows.error()));
    for (const auto& row : rows->rows) {
      const auto blob = sql::AsBytes(row[1]);
      if (!blob || blob->size() != kPrintBytes) continue;
      if (!search::Decode(buf, *blob, "f16")) continue;
      visit(index[sql::AsInt(row[0])], buf);
      ++count;
    }
    batch.clear();
    index.clear();
    if (auto err = ctx.Err()) return core::Fail(*err);
    return {};
  };
  for (size_t i = 0; i < rids.size(); ++i) {
    if (!has[i]) continue;
    batch.push_back(rids[i]);
    index[rids[i]] = static_cast<int32_t>(i);
    if (batch.size() == kPrintBatch) {
      if (auto r = flush(); !r) return core::Fail(r.error());
    }
  }
  if (!batch.empty()) {
    if (auto r = flush(); !r) return core::Fail(r.error());
  }
  return count;
}

struct Pair {
  int32_t a, b;
};

core::Result<std::vector<Pair>> alikePairs(const Library& lib,
                                           const core::Context& ctx,
                                           const std::vector<int64_t>& rids,
                                           const std::vector<bool>& has,
                                           double x) {
  const size_t n = rids.size();
  const bool hashing = n >= kHashFrom;
  std::vector<std::vector<int8_t>> prints(n);
  std::vector<uint64_t> sigs(hashing ? n : 0);
  const auto& planes = lookprint::LshPlanes();
  auto read = featurePrints(
      lib, ctx, rids, has, [&](int32_t i, std::span<const float> v) {
        std::vector<float> unit(v.begin(), v.end());
        search::UnitLength(unit);
        auto& q = prints[i];
        q.resize(unit.size());
        for (size_t d = 0; d < unit.size(); ++d) {
          q[d] = static_cast<int8_t>(
              std::clamp<long>(std::lround(unit[d] * 127.0f), -127, 127));
        }
        if (!hashing) return;
        uint64_t sig = 0;
        if (v.size() == lookprint::kPlaneDims) {
          for (int j = 0; j < lookprint::kPlanes; ++j) {
            float dot = 0;
            for (size_t d = 0; d < v.size(); ++d) dot += planes[j][d] * v[d];
            if (dot > 0) sig |= uint64_t{1} << j;
          }
        }
        sigs[i] = sig;
      });
  if (!read) return core::Fail(read.error());

  const int32_t least = minDot(x);
  auto alike = [&](int32_t a, int32_t b) {
    const auto& pa = prints[a];
    const auto& pb = prints[b];
    return !pa.empty() && pa.size() == pb.size() &&
           search::DotI8(pa, pb) >= least;
  };
  std::vector<Pair> out;
  std::mutex mu;
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<int> next_table{0};
  std::vector<bool> with(n);
  for (size_t i = 0; i < n; ++i) with[i] = !prints[i].empty();
  int k = 24;
  if (hashing) {
    const double c = std::clamp(1 - x * x / 2, -1.0, 1.0);
    const double p = 1 - (std::numbers::pi / 2 - std::asin(c)) / std::numbers::pi;
    k = lshK(p);
  }
  auto work = [&](unsigned w) {
    std::vector<Pair> mine;
    if (!hashing) {
      for (size_t i = w; i < n; i += workers) {
        if (prints[i].empty()) continue;
        for (size_t j = i + 1; j < n; ++j) {
          if (alike(static_cast<int32_t>(i), static_cast<int32_t>(j))) {
            mine.push_back({static_cast<int32_t>(i), static_cast<int32_t>(j)});
          }
        }
      }
    } else {
      for (;;) {
        if (ctx.Done()) break;
        const int t = next_table.fetch_add(1);
        if (t >= kLshTables) break;
        lshTable(sigs, with, t, k, [&](int32_t a, int32_t b) {
          if (alike(a, b)) mine.push_back({std::min(a, b), std::max(a, b)});
        });
      }
    }
    std::lock_guard hold(mu);
    out.insert(out.end(), mine.begin(), mine.end());
  };
  {
    std::vector<std::jthread> threads;
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work, w);
  }
  if (auto err = ctx.Err()) return core::Fail(*err);
  return out;
}

core::Result<std::vector<DupGroup>> groupsOf(const Library& lib,
                                             const core::Context& ctx,
                                             const std::vector<int64_t>& rids,
                                             pairGraph& g,
                                             const std::vector<Pair>& alike) {
  for (const Pair& p : alike) g.edges.push_back({p.a, p.b, false});
  std::vector<DupGroup> out;
  for (const aGroup& a : g.groups()) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    std::vector<int64_t> ids;
    for (int32_t m : a.members) ids.push_back(rids[m]);
    auto items = itemsByRid(lib, ctx, ids);
    if (!items) return core::Fail(items.error());
    if (items->size() < 2) continue;
    DupGroup d;
    d.Items = std::move(*items);
    d.SamePicture = a.same;
    d.SuggestKeep();
    for (size_t i = 1; i < d.Items.size(); ++i) {
      if (d.Items[i].Storage == "managed") d.Saving += d.Items[i].Size;
    }
    out.push_back(std::move(d));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DupGroup& a, const DupGroup& b) {
                     if (a.SamePicture != b.SamePicture) return a.SamePicture;
                     if (a.Saving != b.Saving) return a.Saving > b.Saving;
                     return a.Items[0].Rid < b.Items[0].Rid;
                   });
  return out;
}

}  // namespace

core::Result<SimilarResult> SimilarGroups(const Library& lib,
                                          const core::Context& ctx, double x) {
  auto cands = similarCandidates(lib, ctx);
  if (!cands) return core::Fail(cands.error());
  auto graph = lookPairGraph(lib, ctx, cands->rids, lookPairLimit(x));
  if (!graph) return core::Fail(graph.error());
  auto alike = alikePairs(lib, ctx, cands->rids, cands->has, x);
  if (!alike) return core::Fail(alike.error());
  auto groups = groupsOf(lib, ctx, cands->rids, *graph, *alike);
  if (!groups) return core::Fail(groups.error());
  return SimilarResult{std::move(*groups), cands->uncompared};
}

}  // namespace lumbra::library
