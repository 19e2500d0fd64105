// The coarse scan of meaning search: rows per second of Scan over an int8
// index of 1,000,000 made-up 256-number vectors, keeping the best 500, on one
// task and on every processor; beside it, the same scan over the same unit
// vectors held as float32 (a flat inner-product search).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "made_up.h"
#include "search/index.h"

namespace {

using lumbra::search::Index;
using lumbra::search::Modality;
using lumbra::search::Storage;

constexpr size_t kRows = 1'000'000;
constexpr int kDim = 256;
constexpr int kK = 500;

using lumbra::bench::XorShift;

std::vector<float> Vector(XorShift& rng) {
  std::vector<float> v(kDim);
  for (float& x : v) x = rng.Next();
  return v;
}

const Index& MadeUpIndex(Storage storage) {
  static std::unique_ptr<Index> indexes[4];
  auto& index = indexes[static_cast<int>(storage)];
  if (!index) {
    index = std::make_unique<Index>(kDim, storage, kRows);
    XorShift rng;
    for (size_t r = 0; r < kRows; ++r) {
      auto ok = index->Append(static_cast<int64_t>(r + 1),
                              static_cast<uint32_t>(r / 4),
                              static_cast<Modality>(r % 3), true, Vector(rng));
      if (!ok) std::abort();
    }
  }
  return *index;
}

// Arguments: the storage, then the workers (0: one per processor).
void BM_Scan(benchmark::State& state) {
  auto storage = static_cast<Storage>(state.range(0));
  const Index& index = MadeUpIndex(storage);
  XorShift rng{0x1234567ull};
  auto q = index.PrepareQuery(Vector(rng));
  if (!q) std::abort();
  std::vector<float> scores;
  scores.reserve(kRows);
  for (auto _ : state) {
    auto res = index.Scan(*q, {.Workers = static_cast<int>(state.range(1)),
                               .K = kK,
                               .Scores = std::move(scores)});
    benchmark::DoNotOptimize(res.Top.data());
    scores = std::move(res.Scores);
  }
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(kRows) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.SetLabel(std::string(lumbra::search::String(storage)) +
                 (state.range(1) == 1 ? ", one task" : ", all processors"));
}
BENCHMARK(BM_Scan)
    ->Args({static_cast<int>(Storage::kInt8), 1})
    ->Args({static_cast<int>(Storage::kInt8), 0})
    ->Args({static_cast<int>(Storage::kF32), 1})
    ->Args({static_cast<int>(Storage::kF32), 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
