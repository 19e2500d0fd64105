// Look-alike matching over a library of 20,000 look prints of which 20 %
// are near copies (a faint ripple over another print's picture) of the
// others: each round sets every print back to unmatched, drops the pairs
// and runs MatchLookAlikes once. Reported: the time of a run, the grid
// comparisons it made, the pictures it settled and the pairs it stored.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "library/derived/look_prints_internal.h"
#include "library/derived/lookmatch.h"
#include "library/derived/lookmatch_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "lookprint/print.h"
#include "scratch.h"
#include "store/sqlitedb/conn.h"

namespace {

using namespace lumbra;

const core::Context kCtx = core::Context::Background();

constexpr int kPrints = 20'000;
constexpr int kCopyEvery = 5;  // every fifth print is a near copy

lumbra::bench::Scratch& scratch() {
  static lumbra::bench::Scratch s("lookmatch");
  return s;
}

// A picture of its own for each seed: blocks of random grey with a random
// gradient; ripple > 0 adds a faint fixed pattern over it.
lookprint::Grey picture(uint64_t seed, int ripple) {
  uint64_t x = seed * 0x9e3779b97f4a7c15ULL + 12345;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  int blocks[6][8];
  for (auto& row : blocks) {
    for (int& b : row) b = static_cast<int>(next() % 200);
  }
  const int gx = static_cast<int>(next() % 7) - 3;
  const int gy = static_cast<int>(next() % 7) - 3;
  lookprint::Grey g(128, 96);
  for (int y = 0; y < 96; ++y) {
    for (int xx = 0; xx < 128; ++xx) {
      int v = blocks[y / 16][xx / 16] + (gx * xx + gy * y) / 8 + 40;
      if (ripple) v += ((xx * 7 + y * 13) % 3 - 1) * ripple;
      const auto b = static_cast<uint8_t>(std::clamp(v, 0, 255));
      g.Set(xx, y, b, b, b);
    }
  }
  return g;
}

std::shared_ptr<library::Library> makeLibrary() {
  library::Options options;
  options.sidecars = [](library::Library&) {
    return std::unique_ptr<library::Sidecars>();
  };
  auto lib = library::Create(kCtx, scratch().Dir() + "/Bench.lumbralib",
                             "Bench", options);
  if (!lib) std::abort();
  auto& db = library::internal::Writer(**lib);
  std::vector<store::sqlitedb::Statement> batch;
  auto flush = [&] {
    if (!batch.empty() && !db.Transaction(kCtx, batch)) std::abort();
    batch.clear();
  };
  for (int i = 0; i < kPrints; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "I%08d", i);
    const bool copy = i % kCopyEvery == kCopyEvery - 1;
    const uint64_t seed = copy ? static_cast<uint64_t>(i - 1) : i;
    const auto print = lookprint::MakeLookPrint(picture(seed, copy ? 2 : 0), 64);
    batch.push_back({"INSERT INTO items (rid, id, kind, name, storage, "
                     "added_at, updated_at) VALUES (?, ?, 'image', ?, "
                     "'managed', 1, 1)",
                     {int64_t{i + 1}, std::string(id), std::string(id)}});
    for (auto& s : library::lookPrintStatements(i + 1, "h", "", print,
                                                core::FromUnixMilli(1))) {
      batch.push_back(std::move(s));
    }
    if (batch.size() >= 1500) flush();
  }
  flush();
  return *lib;
}

void BM_MatchLookAlikes(benchmark::State& state) {
  static std::shared_ptr<library::Library> lib = makeLibrary();
  library::MatchReport last;
  for (auto _ : state) {
    state.PauseTiming();
    if (!library::resetLookPrints(library::internal::Writer(*lib), kCtx)) {
      std::abort();
    }
    state.ResumeTiming();
    auto r = library::MatchLookAlikes(*lib, kCtx);
    if (!r) std::abort();
    last = *r;
  }
  state.counters["comparisons"] = static_cast<double>(last.Checked);
  state.counters["settled"] = static_cast<double>(last.Compared);
  state.counters["pairs"] = static_cast<double>(last.Pairs);
  state.counters["more"] = last.More ? 1 : 0;
}
BENCHMARK(BM_MatchLookAlikes)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace
