#include "engine/protocol/memory.h"

#include <algorithm>

namespace lumbra::engine::protocol::MemoryPolicy {

int64_t defaultBudget(int64_t physical) {
  if (physical <= 0) return 0;
  int64_t share = physical * 6 / 10;
  int64_t rest = physical - 8 * kGiB;
  return std::max(std::min(share, rest), 3 * kGiB);
}

int64_t systemFloor(int64_t physical) { return physical * 15 / 100; }

std::vector<std::string> onPressure(const std::vector<ResidentInfo>& residents) {
  std::vector<std::string> ids;
  for (const auto& r : residents) {
    if (r.inUse == 0) ids.push_back(r.id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

Room makeRoom(const std::vector<ResidentInfo>& residents, int64_t active, int64_t need,
              int64_t budget, std::optional<int64_t> available, int64_t physical,
              std::string_view level) {
  const int64_t floor = systemFloor(physical);
  std::vector<const ResidentInfo*> candidates;
  for (const auto& r : residents) {
    if (r.inUse == 0) candidates.push_back(&r);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ResidentInfo* a, const ResidentInfo* b) { return a->lastUsed < b->lastUsed; });
  auto short_of_memory = [&] { return available && *available - need < floor; };
  Room room;
  for (const ResidentInfo* c : candidates) {
    bool over_budget = budget > 0 && active + need > budget;
    if (!over_budget && !short_of_memory()) break;
    room.drop.push_back(c->id);
    active -= c->bytes;
    if (available) *available += c->bytes;
  }
  room.refuse = level == MemoryLevel::critical && short_of_memory();
  return room;
}

}  // namespace lumbra::engine::protocol::MemoryPolicy
