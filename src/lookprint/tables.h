// Fixed pseudo-random tables shared by the look-alike searches: the same in
// every run of every build, since they come from a seeded std::mt19937_64
// through our own shuffling and normal draws (the standard library's
// std::shuffle and std::normal_distribution differ between versions).
#ifndef LUMBRA_LOOKPRINT_TABLES_H_
#define LUMBRA_LOOKPRINT_TABLES_H_

#include <array>
#include <cstdint>
#include <vector>

namespace lumbra::lookprint {

inline constexpr int kBitTables = 20;
inline constexpr int kBitsPerTable = 24;
inline constexpr int kPlanes = 64;
inline constexpr int kPlaneDims = 768;

using BitTables = std::array<std::array<uint8_t, kBitsPerTable>, kBitTables>;

// 20 rows of 24 distinct bit positions (0 … 63): row t is the first 24
// entries of the t-th of 20 successive Fisher-Yates permutations of 0 … 63.
// Made once; read without locks.
const BitTables& LookBitTables();

// 64 planes of 768 standard normal values (Box-Muller), from a second
// generator. Made once; read without locks.
const std::vector<std::array<float, kPlaneDims>>& LshPlanes();

}  // namespace lumbra::lookprint

#endif  // LUMBRA_LOOKPRINT_TABLES_H_
