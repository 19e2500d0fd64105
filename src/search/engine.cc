#include "search/engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/format.h"
#include "search/dot.h"
#include "search/vecbytes.h"

namespace lumbra::search {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::nanoseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() -
                                                              start);
}

// The keyword stage of one search on a thread of its own. The thread is
// always joined before the object goes: on an early return of the search it
// is cancelled first, and whatever it found is dropped.
class WordsTask {
 public:
  WordsTask() = default;
  WordsTask(const WordsTask&) = delete;
  WordsTask& operator=(const WordsTask&) = delete;
  ~WordsTask() {
    if (thread_.joinable()) {
      cancel_();
      thread_.join();
    }
  }

  void Start(const core::Context& parent, const FTS& fts, DB& db,
             const Restrict* scope, const Admit& admit, const Parsed& parsed) {
    auto [ctx, cancel] = core::WithCancel(parent);
    cancel_ = std::move(cancel);
    auto run = [this, ctx = std::move(ctx), &fts, &db, scope, &admit,
                &parsed] {
      Clock::time_point start = Clock::now();
      try {
        result_ = fts.Words(ctx, db, scope, admit, parsed);
      } catch (...) {
        result_ = core::Fail(core::ErrorFromException("search: words"));
      }
      took_ = Since(start);
    };
    try {
      thread_ = std::thread(run);
    } catch (const std::exception&) {
      run();  // no thread to be had: match the words on this one
    }
  }

  // Waits for the task and returns its matches or error.
  core::Result<std::vector<WordMatch>> Join() {
    if (thread_.joinable()) thread_.join();
    return std::move(result_);
  }

  std::chrono::nanoseconds took() const { return took_; }

 private:
  std::thread thread_;
  std::function<void()> cancel_;
  core::Result<std::vector<WordMatch>> result_;
  std::chrono::nanoseconds took_{0};
};

// The first `dim` values of v at unit length.
std::vector<float> UnitPrefix(std::span<const float> v, int dim) {
  std::vector<float> out(v.begin(), v.begin() + dim);
  UnitLength(out);
  return out;
}

}  // namespace

core::Result<std::vector<Cand>> Engine::rerank(
    const core::Context& ctx, std::span<const float> vector,
    const std::vector<Cand>& cands) const {
  const size_t dim = static_cast<size_t>(FineDim);
  std::vector<float> buf(cands.size() * dim, 0.0f);
  std::vector<int32_t> rows;
  std::vector<std::span<float>> dst;
  rows.reserve(cands.size());
  dst.reserve(cands.size());
  for (size_t i = 0; i < cands.size(); ++i) {
    rows.push_back(cands[i].Row);
    dst.emplace_back(buf.data() + i * dim, dim);
  }
  if (!Fine) return core::Fail("search: no fine reader");
  if (auto r = Fine(ctx, rows, dst); !r) return core::Fail(r.error());
  std::vector<float> query = UnitPrefix(vector, FineDim);
  std::vector<Cand> out;
  out.reserve(cands.size());
  for (size_t i = 0; i < cands.size(); ++i) {
    out.push_back({cands[i].Row, DotF32(query, dst[i])});
  }
  return out;
}

void BestPerItem(const Index& index, const std::vector<Cand>& cands,
                 BestTable& best, const Scale& scale) {
  for (const Cand& c : cands) {
    size_t r = static_cast<size_t>(c.Row);
    Modality m = index.Mod(r);
    if (m == Modality::kDeleted) continue;
    int32_t item = static_cast<int32_t>(index.Item(r));
    double z = scale.Z(m, c.Score);
    auto it = best.find(item);
    if (it == best.end() || z > it->second.Z) {
      best[item] = Meaning{item, c.Row, index.Seg(r), z, c.Score};
    }
  }
}

void AddCoarse(const Index& index, const ItemRows& rows,
               std::span<const float> scores,
               const std::vector<WordMatch>& words, BestTable& best,
               const Scale& scale) {
  for (const WordMatch& w : words) {
    if (best.contains(w.Item)) continue;
    std::optional<Meaning> top;
    for (int32_t row : rows.Of(static_cast<uint32_t>(w.Item))) {
      size_t r = static_cast<size_t>(row);
      if (r >= index.Rows() || r >= scores.size()) continue;
      Modality m = index.Mod(r);
      if (m == Modality::kDeleted) continue;
      double z = scale.Z(m, scores[r]);
      if (!top || z > top->Z) {
        top = Meaning{w.Item, row, index.Seg(r), z, scores[r]};
      }
    }
    if (top) best[w.Item] = *top;
  }
}

std::vector<Hit> FuseColors(const BestTable& best,
                            const std::vector<WordMatch>& words,
                            const ColorScores* colors, const Params& params,
                            const std::function<std::string(int32_t)>& kind,
                            int limit, const Parsed& parsed) {
  const double w = parsed.Lookup ? 2 * params.WordWeight : params.WordWeight;
  const double f = parsed.Lookup ? 0.5 : 1;

  std::unordered_map<int32_t, const WordMatch*> word_of;
  for (const WordMatch& m : words) word_of.emplace(m.Item, &m);

  // The candidates, each once, in a fixed order: words, meaning, colour.
  std::vector<int32_t> items;
  std::unordered_set<int32_t> seen;
  auto add = [&](int32_t item) {
    if (seen.insert(item).second) items.push_back(item);
  };
  for (const WordMatch& m : words) {
    if (m.Coverage >= params.CoverageGate - 1e-9) add(m.Item);
  }
  for (const auto& [item, m] : best) {
    if (m.Z >= params.ZGate) add(item);
  }
  if (colors) {
    for (const auto& [item, c] : *colors) {
      if (c >= params.ColorGate) add(item);
    }
  }

  std::vector<Hit> hits;
  hits.reserve(items.size());
  for (int32_t item : items) {
    Hit h;
    h.Item = item;
    auto bi = best.find(item);
    if (bi != best.end()) {
      h.Meaning = bi->second;
      h.Score += f * std::max(bi->second.Z, 0.0);
    }
    auto wi = word_of.find(item);
    if (wi != word_of.end()) {
      h.Word = *wi->second;
      h.Score += w * std::pow(wi->second->Coverage, 1.5);
    }
    double c = 0;
    if (colors) {
      auto ci = colors->find(item);
      if (ci != colors->end()) c = ci->second;
    }
    if (c > 0) {
      h.Score += c * params.ColorWeight;
      h.Color = c;
    }
    if (kind && !parsed.Hints.empty() && parsed.Hints.contains(kind(item))) {
      h.Score += params.KindBonus;
    }
    h.UseMeaning = h.Meaning && (h.Meaning->Z >= params.ZGate || !h.Word);
    hits.push_back(std::move(h));
  }

  if (params.RareWords > 0) {
    int full = 0;
    for (const Hit& h : hits) {
      if (h.Word && h.Word->Coverage >= 0.999999999) ++full;
    }
    if (full >= 1 && full <= params.RareWords) {
      for (Hit& h : hits) {
        h.below = !h.Word && h.Color == 0 &&
                  (!h.Meaning || h.Meaning->Z < params.SureZ);
      }
    }
  }

  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.below != b.below) return !a.below;
    if (a.Score != b.Score) return a.Score > b.Score;
    return a.Item < b.Item;
  });
  if (limit > 0 && static_cast<size_t>(limit) < hits.size()) {
    hits.resize(static_cast<size_t>(limit));
  }
  return hits;
}

core::Result<Found> Engine::Search(const core::Context& ctx,
                                   const Request& req,
                                   Timings& timings) const {
  const Clock::time_point start = Clock::now();
  if (DB == nullptr) return core::Fail("search: no database");

  // Scope.
  std::optional<Bitset> allowed;
  if (req.Restrict) {
    Clock::time_point t = Clock::now();
    auto rows = DB->Rows(ctx,
                         "SELECT group_concat(rid) FROM (" + req.Restrict->SQL +
                             ")",
                         req.Restrict->Args);
    if (!rows) return core::Fail(rows.error());
    allowed.emplace();
    for (int64_t rid : ints(*rows)) {
      if (rid >= 0) allowed->Set(static_cast<uint64_t>(rid));
    }
    timings["filter"] = Since(t);
  }
  const bool restricted = allowed.has_value() || static_cast<bool>(Live);
  Admit admit;
  if (restricted) {
    admit = [&allowed, this](int32_t rid) {
      if (allowed && (rid < 0 || !allowed->Has(static_cast<uint64_t>(rid)))) {
        return false;
      }
      return !Live || Live(rid);
    };
  }

  // Words, beside the meaning stages.
  WordsTask words_task;
  const bool run_words = !req.Parsed.Terms.empty();
  if (run_words) {
    words_task.Start(ctx, FTS, *DB, req.Restrict ? &*req.Restrict : nullptr,
                     admit, req.Parsed);
  }

  // Meaning.
  BestTable best;
  bool scanned = false;
  ScanResult scan;
  Scale coarse;
  if (!req.Vector.empty() && Index != nullptr && Index->Rows() > 0) {
    Clock::time_point t = Clock::now();
    auto query = Index->PrepareQuery(req.Vector);
    if (!query) return core::Fail(query.error());
    ScanOptions options;
    options.Workers = Workers;
    options.K = K;
    options.Allowed = allowed ? &*allowed : nullptr;
    scan = Index->Scan(*query, std::move(options));
    scanned = true;
    coarse = scan.Stats.Scale();
    auto [preferred, prefers] = Preference(req.Parsed.Text);
    if (prefers) coarse.Favor(preferred, 1);
    std::vector<Cand> kept;
    kept.reserve(scan.Top.size());
    for (const Cand& c : scan.Top) {
      if (!Live || Live(static_cast<int32_t>(Index->Item(c.Row)))) {
        kept.push_back(c);
      }
    }
    timings["scan"] = Since(t);

    if (Fine && Sample != nullptr) {
      if (req.Vector.size() < static_cast<size_t>(FineDim)) {
        return core::Fail(core::Errorf("search: vector of %d, fine vectors of %d",
                                       req.Vector.size(), FineDim));
      }
      t = Clock::now();
      auto fine = rerank(ctx, req.Vector, kept);
      if (!fine) return core::Fail(fine.error());  // cancels and joins words
      timings["rerank"] = Since(t);
      t = Clock::now();
      Scale scale = Sample->Scale(UnitPrefix(req.Vector, FineDim));
      if (prefers) scale.Favor(preferred, 1);
      BestPerItem(*Index, *fine, best, scale);
      timings["fine-scale"] = Since(t);
    } else {
      BestPerItem(*Index, kept, best, coarse);
    }
  }

  std::vector<WordMatch> words;
  if (run_words) {
    auto matched = words_task.Join();
    if (!matched) return core::Fail(matched.error());
    words = std::move(*matched);
    timings["words"] = words_task.took();
  }

  const Clock::time_point fuse_start = Clock::now();
  if (scanned && Rows != nullptr) {
    AddCoarse(*Index, *Rows, scan.Scores, words, best, coarse);
  }
  std::optional<ColorScores> admitted_colors;
  const ColorScores* colors = req.Colors ? &*req.Colors : nullptr;
  if (colors && restricted) {
    admitted_colors.emplace();
    for (const auto& [item, c] : *colors) {
      if (admit(item)) admitted_colors->emplace(item, c);
    }
    colors = &*admitted_colors;
  }
  std::vector<Hit> hits =
      FuseColors(best, words, colors, Params, Kind, 0, req.Parsed);
  Found found;
  found.Total = static_cast<int>(hits.size());
  found.Words = static_cast<int>(words.size());
  const size_t limit = req.Limit < 1 ? 100 : static_cast<size_t>(req.Limit);
  if (hits.size() > limit) hits.resize(limit);
  found.Hits = std::move(hits);
  timings["fuse"] = Since(fuse_start);
  timings["total"] = Since(start);
  return found;
}

}  // namespace lumbra::search
