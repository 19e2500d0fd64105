// Snapping a dragged box among 100 and 1,000 other boxes, once per pointer
// move, as the board editor does on every move of a drag. Beside it, the
// floor of its square part: a bare loop doing only the overlap tests of every
// pair of the same boxes, which finding the gaps present between them needs
// at least once per axis. The counter "frame%" sets each against a 60 Hz
// frame: the share of its 16 ms that one run takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "boards/geometry.h"
#include "boards/snap.h"

namespace {

using lumbra::boards::Rect;

constexpr double kFrameSeconds = 0.016;
constexpr double kDistance = 6;  // 6 screen points at zoom 1

// n boxes of 60 to 140 units on a square grid of 160-unit cells, the
// layout of a board filled with notes and pictures.
std::vector<Rect> Others(int n) {
  std::mt19937_64 rnd(7);  // fixed, so that every run sees the same boxes
  auto between = [&rnd](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rnd);
  };
  int side = static_cast<int>(std::ceil(std::sqrt(n)));
  std::vector<Rect> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double x = (i % side) * 160.0 + between(0, 15);
    double y = (i / side) * 160.0 + between(0, 15);
    out.push_back({x, y, between(60, 140), between(60, 140)});
  }
  return out;
}

// The moving box along a drag across the board: one position per move.
std::vector<Rect> Drag(int n) {
  double span = std::ceil(std::sqrt(n)) * 160.0;
  std::vector<Rect> out;
  for (int i = 0; i < 256; ++i) {
    double t = i / 256.0;
    out.push_back({span * t, span * (0.5 + 0.4 * std::sin(t * 6.28)), 100, 80});
  }
  return out;
}

using Clock = std::chrono::steady_clock;

// Sets "frame%": the wall time of one iteration as a share of a frame.
void FrameCounter(benchmark::State& state, Clock::time_point began) {
  double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  if (state.iterations() > 0) {
    state.counters["frame%"] =
        100 * seconds / static_cast<double>(state.iterations()) / kFrameSeconds;
  }
}

void BM_SnapMove(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Rect> others = Others(n);
  const std::vector<Rect> drag = Drag(n);
  size_t i = 0;
  const Clock::time_point began = Clock::now();
  for (auto _ : state) {
    auto snap =
        lumbra::boards::SnapMove(others, drag[i++ % drag.size()], kDistance);
    benchmark::DoNotOptimize(snap);
  }
  FrameCounter(state, began);
}
BENCHMARK(BM_SnapMove)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Only the overlap test of every ordered pair of the same boxes.
void BM_BareOverlapPairs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Rect> others = Others(n);
  const Clock::time_point began = Clock::now();
  for (auto _ : state) {
    int64_t hits = 0;
    for (const Rect& a : others) {
      for (const Rect& b : others) hits += a.Overlaps(b);
    }
    benchmark::DoNotOptimize(hits);
  }
  FrameCounter(state, began);
}
BENCHMARK(BM_BareOverlapPairs)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
