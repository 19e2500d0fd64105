#include "diskguard/held.h"

namespace lumbra::diskguard {

Levels Held() {
  return {{std::string(jobs::kLaneIO), 0},
          {std::string(jobs::kLaneThumb), 0},
          {std::string(jobs::kLaneMedia), 0},
          {std::string(jobs::kLaneNet), 0},
          {std::string(jobs::kLaneGPU), 10}};
}

}  // namespace lumbra::diskguard
