#include "engine/protocol/memory.h"

#include <gtest/gtest.h>

namespace lumbra::engine::protocol {
namespace {

using MemoryPolicy::kGiB;
using Clock = std::chrono::system_clock;

TEST(MemoryPolicyTest, DefaultBudgetAndFloorByPhysicalMemory) {
  struct Case {
    int64_t physical, budget, floor;
  };
  const Case kCases[] = {
      {0, 0, 0},
      {-5, 0, 0},
      {4 * kGiB, 3 * kGiB, 644245094},
      {8 * kGiB, 3221225472, 1288490188},
      {16 * kGiB, 8589934592, 2576980377},
      {20 * kGiB, 12884901888, 3221225472},
      {24 * kGiB, 15461882265, 3865470566},
      {32 * kGiB, 20615843020, 5153960755},
      {64 * kGiB, 41231686041, 10307921510},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MemoryPolicy::defaultBudget(c.physical), c.budget) << c.physical;
    if (c.physical > 0) EXPECT_EQ(MemoryPolicy::systemFloor(c.physical), c.floor) << c.physical;
  }
}

TEST(MemoryPolicyTest, OnPressureGivesIdleIdsSorted) {
  auto t = Clock::now();
  EXPECT_TRUE(MemoryPolicy::onPressure({}).empty());
  EXPECT_TRUE(MemoryPolicy::onPressure({{"a", 1, t, 1}, {"b", 1, t, 2}}).empty());
  EXPECT_EQ(MemoryPolicy::onPressure({{"z", 1, t, 0}, {"m", 1, t, 1}, {"a", 1, t, 0}}),
            (std::vector<std::string>{"a", "z"}));
}

TEST(MemoryPolicyTest, MakeRoomDropsLeastRecentlyUsedIdleModels) {
  auto t0 = Clock::now();
  auto earlier = t0 - std::chrono::minutes(5);
  const int64_t half = kGiB / 2;
  struct Case {
    std::string name;
    std::vector<ResidentInfo> residents;
    int64_t active, need, budget;
    std::optional<int64_t> available;
    int64_t physical;
    std::string level;
    std::vector<std::string> drop;
    bool refuse;
  };
  const Case kCases[] = {
      {"over budget, one drop is enough",
       {{"B", 3 * kGiB, earlier, 0}, {"A", 2 * kGiB, t0, 0}, {"C", 1 * kGiB, earlier, 1}},
       6 * kGiB, 4 * kGiB, 8 * kGiB, 5 * kGiB, 16 * kGiB, "normal", {"B"}, false},
      {"critical and still short", {{"X", half, t0, 0}}, 0, 2 * kGiB, 0, 1 * kGiB, 16 * kGiB,
       "critical", {"X"}, true},
      {"warning never refuses", {{"X", half, t0, 0}}, 0, 2 * kGiB, 0, 1 * kGiB, 16 * kGiB,
       "warning", {"X"}, false},
      {"level compared exactly", {{"X", half, t0, 0}}, 0, 2 * kGiB, 0, 1 * kGiB, 16 * kGiB,
       "Critical", {"X"}, false},
      {"no residents still refuses", {}, 0, 2 * kGiB, 0, 1 * kGiB, 16 * kGiB, "critical", {}, true},
      {"no budget, nothing measured", {{"X", half, t0, 0}}, 100 * kGiB, 2 * kGiB, 0,
       std::nullopt, 16 * kGiB, "critical", {}, false},
      {"equal times keep input order",
       {{"Q", 1, t0, 0}, {"P", 1, t0, 0}}, 10 * kGiB, kGiB, kGiB, std::nullopt, 16 * kGiB,
       "normal", {"Q", "P"}, false},
      {"in use never dropped", {{"BIG", 100 * kGiB, earlier, 1}}, 100 * kGiB, kGiB, kGiB,
       0, 16 * kGiB, "critical", {}, true},
      {"exactly at the budget asks for nothing", {{"X", kGiB, t0, 0}}, 4 * kGiB, 4 * kGiB,
       8 * kGiB, std::nullopt, 16 * kGiB, "normal", {}, false},
  };
  for (const auto& c : kCases) {
    auto room = MemoryPolicy::makeRoom(c.residents, c.active, c.need, c.budget, c.available,
                                       c.physical, c.level);
    EXPECT_EQ(room.drop, c.drop) << c.name;
    EXPECT_EQ(room.refuse, c.refuse) << c.name;
  }
}

}  // namespace
}  // namespace lumbra::engine::protocol
