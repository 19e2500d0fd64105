// Made-up numbers for the benchmarks: the same on every run.
#ifndef LUMBRA_BENCH_MADE_UP_H_
#define LUMBRA_BENCH_MADE_UP_H_

#include <cstdint>

namespace lumbra::bench {

// A small fixed-seed generator of floats in [-1, 1).
struct XorShift {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  float Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<float>(static_cast<int64_t>(s >> 40) - (1 << 23)) /
           static_cast<float>(1 << 23);
  }
};

}  // namespace lumbra::bench

#endif  // LUMBRA_BENCH_MADE_UP_H_
