// Publishing on a bus with the program's usual number of subscriptions, and
// making ids.
#include <benchmark/benchmark.h>

#include "core/bus.h"
#include "core/id.h"

namespace {

struct Tick : lumbra::core::Event {
  std::string_view Topic() const override { return "job.updated"; }
};

void BM_Publish80Subscribers(benchmark::State& state) {
  lumbra::core::Bus bus;
  int calls = 0;
  for (int i = 0; i < 80; ++i) {
    bus.Subscribe([&](const lumbra::core::Event&) { ++calls; },
                  {i % 2 ? "job." : "library."});
  }
  Tick ev;
  for (auto _ : state) bus.Publish(ev);
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_Publish80Subscribers);

void BM_NewID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lumbra::core::NewID());
}
BENCHMARK(BM_NewID);

}  // namespace
