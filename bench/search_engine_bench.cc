// One meaning search end to end: Search of the engine over an int8 index of
// 100,000 made-up segments (256-number prefixes of 768-number vectors), the
// coarse scan on every processor, the rerank of the best 500 on their full
// vectors (read from memory as half floats) and the fine scale over a
// sample. Reports the median and 95th percentile of one search in
// milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "made_up.h"
#include "search/engine.h"

namespace {

namespace search = lumbra::search;

constexpr size_t kRows = 100'000;
constexpr int kCoarseDim = 256;
constexpr int kFineDim = 768;

using lumbra::bench::XorShift;

std::vector<float> Vector(XorShift& rng) {
  std::vector<float> v(kFineDim);
  for (float& x : v) x = rng.Next();
  return v;
}

// A database that no vector-only search asks anything.
class NoDB : public search::DB {
 public:
  lumbra::core::Result<search::DBRows> Rows(
      const lumbra::core::Context&, std::string_view,
      const lumbra::store::sqlitedb::Args&) override {
    return search::DBRows{};
  }
};

struct Library {
  search::Index index{kCoarseDim, search::Storage::kInt8, kRows};
  search::Matrix fine{kFineDim, search::Storage::kF16, kRows};
  search::ItemRows rows;
  search::Sample sample;
  NoDB db;
};

const Library& MadeUp() {
  static std::unique_ptr<Library> lib;
  if (!lib) {
    lib = std::make_unique<Library>();
    XorShift rng;
    for (size_t r = 0; r < kRows; ++r) {
      std::vector<float> v = Vector(rng);
      if (!lib->index.Append(static_cast<int64_t>(r + 1),
                             static_cast<uint32_t>(r / 4),
                             static_cast<search::Modality>(r % 3), true, v) ||
          !lib->fine.Append(v)) {
        std::abort();
      }
    }
    lib->rows = search::NewItemRows(lib->index);
    search::SampleRowsResult picked = search::SampleRows(lib->index, 1000);
    for (size_t i = 0; i < picked.Rows.size(); ++i) {
      size_t r = static_cast<size_t>(picked.Rows[i]);
      if (!lib->sample.Vecs.AppendRowOf(lib->fine, r)) std::abort();
      lib->sample.Mod.push_back(lib->index.Mod(r));
      lib->sample.Weight.push_back(picked.Weights[i]);
    }
  }
  return *lib;
}

void BM_VectorSearch(benchmark::State& state) {
  const Library& lib = MadeUp();
  search::Engine engine;
  engine.DB = const_cast<NoDB*>(&lib.db);
  engine.Index = &lib.index;
  engine.Rows = &lib.rows;
  engine.Sample = &lib.sample;
  engine.Fine = [&lib](const lumbra::core::Context&,
                       std::span<const int32_t> rows,
                       std::span<const std::span<float>> dst)
      -> lumbra::core::Result<void> {
    for (size_t i = 0; i < rows.size(); ++i) {
      lib.fine.Row(dst[i], static_cast<size_t>(rows[i]));
    }
    return {};
  };
  XorShift rng{0x1234567ull};
  std::vector<double> ms;
  for (auto _ : state) {
    search::Request req;
    req.Vector = Vector(rng);
    search::Timings timings;
    auto start = std::chrono::steady_clock::now();
    auto found = engine.Search(lumbra::core::Context::Background(), req,
                               timings);
    ms.push_back(std::chrono::duration<double, std::milli>(
                     std::chrono::steady_clock::now() - start)
                     .count());
    if (!found) {
      state.SkipWithError(found.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(found->Hits.data());
  }
  if (!ms.empty()) {
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  }
}
BENCHMARK(BM_VectorSearch)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
