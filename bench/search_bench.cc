// Search against its peers.
//
// Keywords: a library of 200,000 items whose names, and the OCR texts of
// 50,000 of them, are made-up English and Chinese words, written straight into
// the database. 200 searches of one to three words: the median and 95th
// percentile of a text-only library Search, beside the first candidate query
// of the same words (their Phrase expressions, bm25 order, LIMIT 1000) run
// bare on the same database file in an sqlite3 shell with `.timer on`.
//
// Meaning: 1,000,000 made-up 768-number vectors: rows per second of Scan over
// the int8 index of their 256-number prefixes, keeping the best 500, beside a
// flat inner-product FAISS index of the same unit prefixes in float32, on one
// thread (one query) and on every processor (FAISS given 8 queries at once).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "library/derived/search.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "made_up.h"
#include "scratch.h"
#include "search/index.h"
#include "search/keywords.h"
#include "search/text.h"
#include "store/sqlitedb/conn.h"

#ifdef LUMBRA_HAVE_FAISS
#include <faiss/IndexFlat.h>
#include <omp.h>
#endif

namespace {

using namespace lumbra;
using lumbra::bench::Scratch;
using lumbra::bench::XorShift;

const core::Context kCtx = core::Context::Background();

constexpr int kItems = 200'000;
constexpr int kTexts = 50'000;
constexpr int kQueries = 200;

// ---- keywords ---------------------------------------------------------------

// A fixed-seed source of whole numbers.
struct Draw {
  uint64_t s = 0x2545F4914F6CDD1Dull;
  uint32_t Next(uint32_t n) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>((s >> 33) % n);
  }
};

// 3,000 English-like words of two to four syllables and 800 Chinese words of
// two or three characters.
std::vector<std::string> Vocabulary() {
  static const char* const kSyl[] = {
      "ka", "lo", "mi", "ter", "san", "vel", "dor", "pi",  "qu", "ren",
      "sto", "ba", "nel", "ari", "fen", "gus", "ho", "tal", "wi", "zen"};
  static const char* const kHan[] = {
      "小", "猫", "红", "色", "花", "朵", "地", "铁", "站", "出", "口", "山",
      "水", "学", "校", "书", "店", "海", "港", "车", "票", "天", "气", "风",
      "雨", "电", "影", "音", "乐", "图", "片", "家", "人", "朋", "友", "路"};
  Draw d{0x51ED2701ull};
  std::vector<std::string> out;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    int n = 2 + static_cast<int>(d.Next(3));
    for (int j = 0; j < n; ++j) w += kSyl[d.Next(20)];
    out.push_back(w);
  }
  for (int i = 0; i < 800; ++i) {
    std::string w;
    int n = 2 + static_cast<int>(d.Next(2));
    for (int j = 0; j < n; ++j) w += kHan[d.Next(36)];
    out.push_back(w);
  }
  return out;
}

// Words drawn with a skew (a few common, most rare), Chinese one time in four.
const std::string& Word(const std::vector<std::string>& vocab, Draw& d) {
  uint32_t a = d.Next(3000);
  uint32_t b = d.Next(3000);
  if (d.Next(4) == 0) return vocab[3000 + std::min(a, b) % 800];
  return vocab[std::min(a, b)];
}

std::string Words(const std::vector<std::string>& vocab, Draw& d, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out.push_back(' ');
    out += Word(vocab, d);
  }
  return out;
}

struct KeywordFixture {
  Scratch scratch{"search"};
  std::shared_ptr<library::Library> lib;
  std::vector<std::string> queries;
  std::string error;

  KeywordFixture() {
    auto made =
        library::Create(kCtx, scratch.Dir() + "/Bench.lumbralib", "Bench", {});
    if (!made) {
      error = made.error().Message();
      return;
    }
    lib = *made;
    const std::vector<std::string> vocab = Vocabulary();
    Draw d;
    auto filled = library::internal::Writer(*lib).InTransaction(
        kCtx, [&](store::sqlitedb::Tx& tx) -> core::Result<void> {
          auto r = tx.Exec(
              R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
INSERT INTO items (id, kind, ext, name, file_name, storage, rel_path, size,
                   width, height, added_at, updated_at, thumb_state)
SELECT printf('01HX%022d', i), 'image', 'png', 'Item ' || i, 'item.png',
       'managed', 'item.png', 1000 + i, 100, 100, 1700000000000 + i * 1000,
       1700000000000, 'ready'
FROM n)sql",
              {kItems});
          if (!r) return core::Fail(r.error());
          for (int i = 1; i <= kItems; ++i) {
            std::string name = Words(vocab, d, 2 + static_cast<int>(d.Next(3)));
            auto named = tx.Exec("UPDATE items SET name = ? WHERE rid = ?",
                                 {name, int64_t{i}});
            if (!named) return core::Fail(named.error());
            auto row = tx.Exec(
                "INSERT INTO items_fts (rowid, name) VALUES (?, ?)",
                {int64_t{i} << 4, search::SegmentBigrams(name)});
            if (!row) return core::Fail(row.error());
          }
          for (int t = 0; t < kTexts; ++t) {
            int64_t rid = 1 + static_cast<int64_t>(t) * (kItems / kTexts);
            std::string text;
            for (int line = 0; line < 5; ++line) {
              if (line > 0) text.push_back('\n');
              text += Words(vocab, d, 8);
            }
            auto stored = tx.Exec(
                "INSERT INTO texts (item_rid, kind, content, updated_at) "
                "VALUES (?, 'ocr', ?, 1700000000000)",
                {rid, text});
            if (!stored) return core::Fail(stored.error());
            auto row = tx.Exec(
                "INSERT INTO items_fts (rowid, body) VALUES (?, ?)",
                {(rid << 4) | 1, search::SegmentBigrams(text)});
            if (!row) return core::Fail(row.error());
          }
          return {};
        });
    if (!filled) {
      error = filled.error().Message();
      return;
    }
    Draw q{0xC0FFEEull};
    for (int i = 0; i < kQueries; ++i) {
      queries.push_back(Words(vocab, q, 1 + static_cast<int>(q.Next(3))));
    }
  }
  ~KeywordFixture() {
    if (lib) (void)lib->Close();
  }
};

KeywordFixture& Keywords() {
  static KeywordFixture f;
  return f;
}

void Percentiles(benchmark::State& state, std::vector<double> ms,
                 const std::string& prefix) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters[prefix + "p50_ms"] = ms[ms.size() / 2];
  state.counters[prefix + "p95_ms"] =
      ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

// The first candidate query of Search for a text, with its MATCH expression
// as an SQL literal.
std::string BareMatch(const search::Parsed& parsed) {
  const search::FTS fts;
  std::string expr;
  for (size_t i = 0; i < parsed.Terms.size(); ++i) {
    if (i > 0) expr += " OR ";
    expr += search::FTS::Phrase(parsed.Terms[i].Text, parsed.prefixLast(i));
  }
  std::string literal = "'";
  for (char c : expr) {
    if (c == '\'') literal.push_back('\'');
    literal.push_back(c);
  }
  literal.push_back('\'');
  return "SELECT group_concat(rowid, ',' ORDER BY r) FROM (SELECT rowid, " +
         fts.Rank + " AS r FROM " + fts.Table + " WHERE " + fts.Table +
         " MATCH " + literal + " ORDER BY r LIMIT " +
         std::to_string(fts.MaxRows) + ");";
}

// One round of the 200 searches per iteration; also runs their bare first
// candidate queries in the sqlite3 shell once.
void BM_KeywordSearch(benchmark::State& state) {
  KeywordFixture& f = Keywords();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  std::vector<double> ms;
  std::vector<search::Parsed> parsed(f.queries.size());
  int64_t hits = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < f.queries.size(); ++i) {
      library::SearchRequest req{.Text = f.queries[i]};
      auto start = std::chrono::steady_clock::now();
      auto found = library::Search(*f.lib, kCtx, req);
      ms.push_back(std::chrono::duration<double, std::milli>(
                       std::chrono::steady_clock::now() - start)
                       .count());
      if (!found) {
        state.SkipWithError(found.error().Message().c_str());
        return;
      }
      hits += static_cast<int64_t>(found->Hits.size());
      parsed[i] = found->Parsed;
    }
  }
  Percentiles(state, ms, "search_");
  state.counters["hits/query"] =
      static_cast<double>(hits) / static_cast<double>(ms.size());

#ifdef LUMBRA_SQLITE_SHELL
  // The bare queries, three rounds, in one shell reading a script.
  const std::string script = f.scratch.Dir() + "/bare.sql";
  FILE* out = std::fopen(script.c_str(), "wb");
  if (out == nullptr) {
    state.SkipWithError("cannot write the shell's script");
    return;
  }
  std::fputs(".timer on\n", out);
  for (int round = 0; round < 3; ++round) {
    for (const search::Parsed& p : parsed) {
      std::fputs((BareMatch(p) + "\n").c_str(), out);
    }
  }
  std::fclose(out);
  const std::string cmd = std::string(LUMBRA_SQLITE_SHELL) + " -readonly '" +
                          f.lib->Dir() + "/kov.db' < '" + script + "' 2>&1";
  FILE* shell = ::popen(cmd.c_str(), "r");
  if (shell == nullptr) {
    state.SkipWithError("cannot start the sqlite3 shell");
    return;
  }
  std::vector<double> bare;
  std::string said;  // anything else the shell printed
  char line[4096];
  while (std::fgets(line, sizeof line, shell) != nullptr) {
    double real = 0;
    if (std::sscanf(line, "Run Time: real %lf", &real) == 1) {
      bare.push_back(real * 1000);
    } else if (said.size() < 400) {
      said += line;
    }
  }
  ::pclose(shell);
  if (bare.size() != 3 * parsed.size()) {
    said = "the sqlite3 shell timed " + std::to_string(bare.size()) + " of " +
           std::to_string(3 * parsed.size()) + " queries: " + said;
    state.SkipWithError(said.c_str());
    return;
  }
  Percentiles(state, bare, "bare_match_");
#endif
}
BENCHMARK(BM_KeywordSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- meaning ----------------------------------------------------------------

constexpr size_t kRows = 1'000'000;
constexpr int kFullDim = 768;
constexpr int kDim = 256;
constexpr int kK = 500;
constexpr int kBatch = 8;

std::vector<float> Vector(XorShift& rng) {
  std::vector<float> v(kFullDim);
  for (float& x : v) x = rng.Next();
  return v;
}

// The int8 index of the made-up vectors and their unit prefixes in float32.
struct Vectors {
  search::Index index{kDim, search::Storage::kInt8, kRows};
  std::vector<float> unit;  // kRows * kDim
};

void Unit(std::span<const float> v, float* dst) {
  double sum = 0;
  for (int i = 0; i < kDim; ++i) sum += double{v[i]} * v[i];
  const auto inv = static_cast<float>(1 / std::sqrt(sum));
  for (int i = 0; i < kDim; ++i) dst[i] = v[i] * inv;
}

const Vectors& MadeUpVectors() {
  static std::unique_ptr<Vectors> vs;
  if (!vs) {
    vs = std::make_unique<Vectors>();
    vs->unit.resize(kRows * kDim);
    XorShift rng;
    for (size_t r = 0; r < kRows; ++r) {
      std::vector<float> v = Vector(rng);
      if (!vs->index.Append(static_cast<int64_t>(r + 1),
                            static_cast<uint32_t>(r / 4),
                            static_cast<search::Modality>(r % 3), true, v)) {
        std::abort();
      }
      Unit(v, &vs->unit[r * kDim]);
    }
  }
  return *vs;
}

// Argument: the workers (1: one thread; 0: one per processor).
void BM_ScanInt8(benchmark::State& state) {
  const Vectors& vs = MadeUpVectors();
  XorShift rng{0x1234567ull};
  auto q = vs.index.PrepareQuery(Vector(rng));
  if (!q) std::abort();
  std::vector<float> scores;
  scores.reserve(kRows);
  for (auto _ : state) {
    auto res = vs.index.Scan(*q, {.Workers = static_cast<int>(state.range(0)),
                                  .K = kK,
                                  .Scores = std::move(scores)});
    benchmark::DoNotOptimize(res.Top.data());
    scores = std::move(res.Scores);
  }
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(kRows) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.SetLabel(state.range(0) == 1 ? "int8, one thread"
                                     : "int8, all processors");
}
BENCHMARK(BM_ScanInt8)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef LUMBRA_HAVE_FAISS
// Argument: the queries of one search (1 on one thread; 8 on every
// processor). Rows per second count every query's rows.
void BM_FaissFlatIP(benchmark::State& state) {
  const Vectors& vs = MadeUpVectors();
  static std::unique_ptr<faiss::IndexFlatIP> flat;
  if (!flat) {
    flat = std::make_unique<faiss::IndexFlatIP>(kDim);
    flat->add(static_cast<faiss::Index::idx_t>(kRows), vs.unit.data());
  }
  const int nq = static_cast<int>(state.range(0));
  XorShift rng{0x1234567ull};
  std::vector<float> queries(static_cast<size_t>(nq) * kDim);
  for (int i = 0; i < nq; ++i) Unit(Vector(rng), &queries[i * kDim]);
  std::vector<float> distances(static_cast<size_t>(nq) * kK);
  std::vector<faiss::Index::idx_t> labels(static_cast<size_t>(nq) * kK);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(nq == 1 ? 1 : omp_get_num_procs());
  for (auto _ : state) {
    flat->search(nq, queries.data(), kK, distances.data(), labels.data());
    benchmark::DoNotOptimize(labels.data());
  }
  omp_set_num_threads(threads);
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(kRows) * nq * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.SetLabel(nq == 1 ? "faiss flat f32, one thread"
                         : "faiss flat f32, all processors, 8 queries");
}
BENCHMARK(BM_FaissFlatIP)
    ->Arg(1)
    ->Arg(kBatch)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace
