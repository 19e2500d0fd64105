#include "lookprint/tables.h"

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>

namespace lumbra::lookprint {

namespace {

constexpr uint64_t kBitSeed = 0x6c6f6f6b62697473;    // "lookbits"
constexpr uint64_t kPlaneSeed = 0x6c73687078616e65;  // "lshpxane"

// A uniform integer in [0, n), without the bias of a plain remainder.
uint64_t Below(std::mt19937_64& rng, uint64_t n) {
  const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  uint64_t v;
  do {
    v = rng();
  } while (v >= limit);
  return v % n;
}

// A uniform double in [0, 1) from the top 53 bits of a draw.
double Unit(std::mt19937_64& rng) {
  return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

}  // namespace

const BitTables& LookBitTables() {
  static const BitTables tables = [] {
    BitTables t{};
    std::mt19937_64 rng(kBitSeed);
    for (auto& row : t) {
      std::array<uint8_t, 64> perm;
      std::iota(perm.begin(), perm.end(), 0);
      for (int i = 63; i > 0; --i) {
        std::swap(perm[i], perm[Below(rng, i + 1)]);
      }
      std::copy(perm.begin(), perm.begin() + kBitsPerTable, row.begin());
    }
    return t;
  }();
  return tables;
}

const std::vector<std::array<float, kPlaneDims>>& LshPlanes() {
  static const auto planes = [] {
    LookBitTables();  // the bit tables come first
    std::vector<std::array<float, kPlaneDims>> p(kPlanes);
    std::mt19937_64 rng(kPlaneSeed);
    for (auto& plane : p) {
      for (int i = 0; i < kPlaneDims; i += 2) {
        // u1 in (0, 1], so that its logarithm is finite.
        const double u1 = 1.0 - Unit(rng);
        const double u2 = Unit(rng);
        const double r = std::sqrt(-2.0 * std::log(u1));
        const double a = 2 * std::numbers::pi * u2;
        plane[i] = static_cast<float>(r * std::cos(a));
        plane[i + 1] = static_cast<float>(r * std::sin(a));
      }
    }
    return p;
  }();
  return planes;
}

}  // namespace lumbra::lookprint
