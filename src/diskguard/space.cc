#include "diskguard/space.h"

#include <algorithm>

#include "sysinfo/sysinfo.h"

namespace lumbra::diskguard {

int64_t Space::Floor() const {
  // A missing total (-1) divides to 0 and leaves the least floor.
  return std::max<int64_t>(kMinFloor, Total / 50);
}

int64_t FloorOf(std::string_view path) {
  sysinfo::DiskSpace d = sysinfo::Disk(path);
  return Space{.Total = d.known ? d.total : -1}.Floor();
}

}  // namespace lumbra::diskguard
