// The engine's memory rules: the default budget, the floor of available
// memory, which idle models go under pressure and before a load, and the
// records that carry limits and pressure across the wire.
#ifndef LUMBRA_ENGINE_PROTOCOL_MEMORY_H_
#define LUMBRA_ENGINE_PROTOCOL_MEMORY_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/protocol/record.h"

namespace lumbra::engine::protocol {

namespace MemoryLevel {
inline constexpr std::string_view normal = "normal";
inline constexpr std::string_view warning = "warning";
inline constexpr std::string_view critical = "critical";
}  // namespace MemoryLevel

// A resident model as the policy sees it.
struct ResidentInfo {
  std::string id;
  int64_t bytes = 0;
  std::chrono::system_clock::time_point lastUsed;
  int64_t inUse = 0;  // jobs using it now; 0 is idle
};

// Params of "engine.configure"; both keys are required.
struct ConfigureParams {
  double idleUnloadSeconds = 0;
  int64_t memoryBudget = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("idleUnloadSeconds", r.idleUnloadSeconds);
    v("memoryBudget", r.memoryBudget);
  }
};

// Params of the "engine.memory" notification.
struct MemoryParams {
  std::string level;
  std::optional<std::vector<std::string>> unloaded;
  std::optional<int64_t> available;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("level", r.level);
    v("unloaded", r.unloaded);
    v("available", r.available);
  }
};

namespace MemoryPolicy {

inline constexpr int64_t kGiB = int64_t{1} << 30;

// The budget when none is set: the smaller of 60% of physical and physical
// less 8 GiB, but at least 3 GiB; 0 for a physical size of 0 or less.
int64_t defaultBudget(int64_t physical);

// The available memory below which the engine is short: 15% of physical.
int64_t systemFloor(int64_t physical);

// The idle residents to give up under pressure, their ids sorted.
std::vector<std::string> onPressure(const std::vector<ResidentInfo>& residents);

struct Room {
  std::vector<std::string> drop;  // ids to unload first, in order
  bool refuse = false;            // the load must not go ahead
};

// Which idle residents to unload, least recently used first, before a model
// of need bytes loads, and whether to refuse the load (only at the level
// "critical", when still short of memory after the drops). budget 0 or less
// is none; available is nothing when not measurable.
Room makeRoom(const std::vector<ResidentInfo>& residents, int64_t active, int64_t need,
              int64_t budget, std::optional<int64_t> available, int64_t physical,
              std::string_view level);

}  // namespace MemoryPolicy

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_MEMORY_H_
