// Similar items: the look-alike queries over the feature-print cache, the
// choice of the segment to search by meaning, and the merge of both.
#include "library/derived/similar.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>

#include "jobs/timer.h"
#include "library/derived/ai_runs.h"
#include "library/derived/similar_internal.h"
#include "library/derived/vectors.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_row.h"
#include "library/model/lists_internal.h"
#include "search/dot.h"
#include "search/vecbytes.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

// A timer thread of the cache's own, serving its idle drop while the library
// is open; stopped and joined when the library's indexes go.
struct PrintsTimer {
  PrintsTimer() {
    auto [ctx, stop] = core::WithCancel(core::Context::Background());
    cancel = std::move(stop);
    thread = std::jthread([this, ctx] { timer.Run(ctx); });
  }
  ~PrintsTimer() { cancel(); }

  jobs::Timer timer;
  std::function<void()> cancel;
  std::jthread thread;  // last: joined before the timer goes
};

namespace {

constexpr std::string_view kLookAlikesLabel = "look-alikes";

// The segment kinds searched by meaning, in the order of preference.
constexpr std::string_view kSimilarKinds[] = {
    "image", "page_image", "frame", "page", "chunk", "transcript", "audio"};

int similarKindOrder(std::string_view kind) {
  for (size_t i = 0; i < std::size(kSimilarKinds); ++i) {
    if (kSimilarKinds[i] == kind) return static_cast<int>(i);
  }
  return static_cast<int>(std::size(kSimilarKinds));
}

// The live items among the row ids, in no particular order.
core::Result<std::vector<Item>> liveItemsByRid(
    const Library& lib, const core::Context& ctx,
    const std::vector<int64_t>& rids) {
  std::vector<Item> out;
  for (size_t at = 0; at < rids.size(); at += kChunkSize) {
    const std::vector<int64_t> part(
        rids.begin() + static_cast<ptrdiff_t>(at),
        rids.begin() +
            static_cast<ptrdiff_t>(std::min(rids.size(), at + kChunkSize)));
    auto items = QueryItemsOn(
        internal::Reader(lib, ctx), ctx,
        "SELECT " + std::string(kItemColumns) +
            " FROM items WHERE rid IN (SELECT value FROM json_each(?)) AND "
            "+deleted_at IS NULL",
        {sqlitedb::Value(jsonList(part))});
    if (!items) return core::Fail(sqlitedb::Wrap("items", items.error()));
    for (Item& it : *items) out.push_back(std::move(it));
  }
  return out;
}

// Arms the cache's idle drop afresh, in place of the one before. Called
// with p.mu held.
void restartIdle(Prints& p) {
  if (p.idle) p.idle();
  const uint64_t gen = ++p.idle_gen;
  auto drop = [&p, gen] {
    std::lock_guard lock(p.mu);
    // A drop that was disarmed while it was starting leaves the cache alone.
    if (gen != p.idle_gen) return;
    p.ok = false;
    std::vector<int64_t>().swap(p.rids);
    std::vector<int8_t>().swap(p.q);
    p.idle = nullptr;
  };
  if (p.after) {
    p.idle = p.after(kPrintsIdle, std::move(drop));
    return;
  }
  if (!p.timer) p.timer = std::make_shared<PrintsTimer>();
  p.idle = p.timer->timer.After(kPrintsIdle, std::move(drop));
}

}  // namespace

std::vector<int8_t> quantisePrint(std::span<const float> print) {
  double sum = 0;
  for (float x : print) {
    if (std::isfinite(x)) sum += static_cast<double>(x) * x;
  }
  double norm = std::sqrt(sum);
  if (norm == 0 || !std::isfinite(norm)) norm = 1;
  std::vector<int8_t> out(print.size());
  for (size_t i = 0; i < print.size(); ++i) {
    if (!std::isfinite(print[i])) continue;
    const double v = std::round(print[i] * 127.0 / norm);
    out[i] = static_cast<int8_t>(std::clamp(v, -127.0, 127.0));
  }
  return out;
}

double printDistance(int32_t dot) {
  return std::sqrt(std::max(0.0, 2 - 2 * static_cast<double>(dot) / 16129));
}

double lookScore(double distance) { return 1 - distance / kSqrt2; }

core::Result<PrintRows> readPrints(const Library& lib, const core::Context& ctx,
                                   int dim) {
  PrintRows out;
  if (ctx.Done()) return core::Fail(*ctx.Err());
  const size_t want = 2 * static_cast<size_t>(std::max(dim, 0));
  std::vector<float> print(want / 2);
  int64_t n = 0;
  std::optional<core::Error> stopped;
  auto r = internal::Reader(lib, ctx).QueryEach(
      ctx,
      "SELECT item_rid, feature_print FROM vision WHERE feature_print IS NOT "
      "NULL",
      {}, [&](const sqlitedb::Row& row) -> core::Result<void> {
        if (++n % 1024 == 0 && ctx.Done()) {
          stopped = *ctx.Err();
          return core::Fail(*stopped);
        }
        std::optional<sqlitedb::Bytes> bytes = row.Blob(1);
        if (want == 0 || !bytes || bytes->size() != want ||
            !search::Decode(print, *bytes, "f16")) {
          return {};
        }
        std::vector<int8_t> q = quantisePrint(print);
        out.rids.push_back(row.Int(0));
        out.q.insert(out.q.end(), q.begin(), q.end());
        return {};
      });
  if (stopped) return core::Fail(*stopped);
  if (!r) return core::Fail(sqlitedb::Wrap(kLookAlikesLabel, r.error()));
  return out;
}

core::Result<void> withPrints(
    const Library& lib, const core::Context& ctx, int dim,
    const std::function<void(std::span<const int64_t> rids,
                             std::span<const int8_t> q)>& visit) {
  Prints& p = internal::Indexes(lib).prints;
  std::lock_guard lock(p.mu);
  if (!p.ok || p.stale || p.dim != dim) {
    p.stale = false;
    auto rows = readPrints(lib, ctx, dim);
    if (!rows) {
      p.ok = false;
      std::vector<int64_t>().swap(p.rids);
      std::vector<int8_t>().swap(p.q);
      return core::Fail(rows.error());
    }
    p.ok = true;
    p.dim = dim;
    p.rids = std::move(rows->rids);
    p.q = std::move(rows->q);
    ++p.reads;
  }
  restartIdle(p);
  visit(p.rids, p.q);
  return {};
}

int64_t PrintsReads(const Library& lib) {
  Prints& p = internal::Indexes(lib).prints;
  std::lock_guard lock(p.mu);
  return p.reads;
}

core::Result<std::vector<LookAlike>> LookAlikesOf(
    Library& lib, const core::Context& ctx, std::span<const float> print,
    std::string_view leave_out, int limit, double max_distance) {
  std::vector<LookAlike> out;
  if (print.empty()) return out;  // nothing to compare, the cache untouched
  const std::vector<int8_t> query = quantisePrint(print);
  const size_t dim = query.size();
  std::vector<std::pair<double, int64_t>> near;  // distance, row id
  auto visited = withPrints(
      lib, ctx, static_cast<int>(dim),
      [&](std::span<const int64_t> rids, std::span<const int8_t> q) {
        for (size_t i = 0; i < rids.size(); ++i) {
          const double d =
              printDistance(search::DotI8(query, q.subspan(i * dim, dim)));
          if (d <= max_distance) near.emplace_back(d, rids[i]);
        }
      });
  if (!visited) return core::Fail(visited.error());
  std::sort(near.begin(), near.end());

  size_t at = 0;
  while (at < near.size() && (limit <= 0 || std::ssize(out) < limit)) {
    size_t n = near.size() - at;
    if (limit > 0) {
      n = std::min(n, static_cast<size_t>(limit - std::ssize(out) + 16));
    }
    std::vector<int64_t> rids;
    for (size_t i = at; i < at + n; ++i) rids.push_back(near[i].second);
    auto items = liveItemsByRid(lib, ctx, rids);
    if (!items) return core::Fail(items.error());
    std::unordered_map<int64_t, Item*> by_rid;
    for (Item& it : *items) by_rid.emplace(it.Rid, &it);
    for (size_t i = at; i < at + n; ++i) {
      if (limit > 0 && std::ssize(out) >= limit) break;
      auto it = by_rid.find(near[i].second);
      if (it == by_rid.end()) continue;
      Item& item = *it->second;
      if (item.Archived() || item.ID == leave_out) continue;
      out.push_back(LookAlike{std::move(item), near[i].first});
    }
    at += n;
  }
  return out;
}

core::Result<std::pair<std::vector<LookAlike>, bool>> LookAlikes(
    Library& lib, const core::Context& ctx, std::string_view id, int limit,
    double max_distance) {
  auto vision = VisionOf(lib, ctx, id);
  if (!vision) return core::Fail(vision.error());
  if (!*vision || (*vision)->FeaturePrint.empty()) {
    return std::pair(std::vector<LookAlike>{}, false);
  }
  auto found =
      LookAlikesOf(lib, ctx, (*vision)->FeaturePrint, id, limit, max_distance);
  if (!found) return core::Fail(found.error());
  return std::pair(std::move(*found), true);
}

std::optional<SegmentVector> chooseSegment(std::vector<SegmentVector> segs,
                                           bool has_at, double at) {
  if (segs.empty()) return std::nullopt;
  if (has_at) {
    const SegmentVector* best = nullptr;
    for (const SegmentVector& s : segs) {
      if (s.Kind == "image" || (s.Kind == "chunk" && s.Loc == 0)) continue;
      if (s.Loc > at + 0.5) continue;
      if (!best || s.Loc > best->Loc ||
          (s.Loc == best->Loc &&
           similarKindOrder(s.Kind) < similarKindOrder(best->Kind))) {
        best = &s;
      }
    }
    if (best) return *best;
  }
  std::stable_sort(segs.begin(), segs.end(),
                   [](const SegmentVector& a, const SegmentVector& b) {
                     return similarKindOrder(a.Kind) < similarKindOrder(b.Kind);
                   });
  return std::move(segs.front());
}

core::Result<std::optional<SegmentVector>> similarSegment(
    Library& lib, const core::Context& ctx, std::string_view id, bool has_at,
    double at) {
  const std::vector<std::string> kinds(std::begin(kSimilarKinds),
                                       std::end(kSimilarKinds));
  auto segs = ItemSegments(lib, ctx, id, 0, kinds);
  if (!segs) return core::Fail(segs.error());
  return chooseSegment(std::move(*segs), has_at, at);
}

std::vector<SearchHit> mergeSimilar(std::string_view id,
                                    const std::vector<LookAlike>& looks,
                                    const std::vector<SearchHit>& meaning,
                                    double min, int limit) {
  std::vector<sim> sims;  // in the order first seen
  std::unordered_map<std::string, size_t> at;
  auto of = [&](const std::string& item_id) -> sim* {
    auto it = at.find(item_id);
    return it == at.end() ? nullptr : &sims[it->second];
  };
  for (const LookAlike& l : looks) {
    sim* s = of(l.Item.ID);
    if (!s) {
      at.emplace(l.Item.ID, sims.size());
      s = &sims.emplace_back();
      s->hit.Item = l.Item;
    }
    s->look = std::max(s->look, lookScore(l.Distance));
  }
  for (const SearchHit& h : meaning) {
    if (h.Item.ID == id || h.Cos < min) continue;
    sim* s = of(h.Item.ID);
    if (!s) {
      at.emplace(h.Item.ID, sims.size());
      s = &sims.emplace_back();
      s->hit = h;
    } else if (s->hit.Segment == 0 && h.Segment != 0) {
      s->hit.Segment = h.Segment;
      s->hit.SegKind = h.SegKind;
      s->hit.Loc = h.Loc;
      s->hit.LocEnd = h.LocEnd;
      s->hit.Excerpt = h.Excerpt;
    }
    s->meaning = std::max(s->meaning, h.Cos);
  }

  std::vector<SearchHit> hits;
  hits.reserve(sims.size());
  for (sim& s : sims) {
    SearchHit h = std::move(s.hit);
    h.Score = std::max(s.look, s.meaning);
    h.Reasons.clear();
    if (s.look > 0) h.Reasons.push_back("look");
    if (s.meaning > 0) h.Reasons.push_back("meaning");
    if (s.look > 0 && s.meaning > 0) h.Score += 0.05;
    hits.push_back(std::move(h));
  }
  std::stable_sort(
      hits.begin(), hits.end(),
      [](const SearchHit& a, const SearchHit& b) { return a.Score > b.Score; });
  if (std::ssize(hits) > limit) hits.resize(static_cast<size_t>(limit));
  return hits;
}

core::Result<std::pair<SearchResult, bool>> SimilarItems(
    Library& lib, const core::Context& ctx, const SimilarRequest& req) {
  const int limit = req.Limit <= 0 ? kSimilarLimit : req.Limit;
  const double max_distance = std::min(1.0, (1 - req.Min) * kSqrt2);

  auto looks = LookAlikes(lib, ctx, req.ID, limit, max_distance);
  if (!looks) return core::Fail(looks.error());
  auto seg = similarSegment(lib, ctx, req.ID, req.HasAt, req.At);
  if (!seg) return core::Fail(seg.error());

  std::vector<SearchHit> meaning;
  if (*seg) {
    SearchRequest ask;
    ask.Vector = std::move((*seg)->Vector);
    ask.Limit = limit + 1;
    auto found = Search(lib, ctx, ask);
    if (!found) return core::Fail(found.error());
    meaning = std::move(found->Hits);
  }

  SearchResult out;
  out.Hits = mergeSimilar(req.ID, looks->first, meaning, req.Min, limit);
  return std::pair(std::move(out), looks->second || seg->has_value());
}

core::Result<std::pair<SearchResult, bool>> Similar(Library& lib,
                                                    const core::Context& ctx,
                                                    std::string_view id,
                                                    int limit) {
  SimilarRequest req;
  req.ID = std::string(id);
  req.Limit = limit;
  return SimilarItems(lib, ctx, req);
}

}  // namespace lumbra::library
