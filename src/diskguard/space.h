// The free and total bytes of a volume, and the floor of free space the
// program keeps on every volume it writes to.
#ifndef LUMBRA_DISKGUARD_SPACE_H_
#define LUMBRA_DISKGUARD_SPACE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace lumbra::diskguard {

// The least floor: 2,000,000,000 bytes.
inline constexpr int64_t kMinFloor = 2000000000;

// The figures of the volume holding Path.
struct Space {
  std::string Path;
  int64_t Free = -1;   // bytes free; -1 when the volume gave none
  int64_t Total = -1;  // bytes in all; -1 when the volume gave none

  // True when the free figure is known.
  bool Known() const { return Free >= 0; }
  // The larger of kMinFloor and 2% of Total (Total / 50).
  int64_t Floor() const;
  // True when known and Free is below the floor.
  bool Low() const { return Known() && Free < Floor(); }
  // Free minus the floor.
  int64_t Headroom() const { return Free - Floor(); }
};

// The floor of the volume holding path, from a fresh query of the system;
// kMinFloor when the volume's size is missing.
int64_t FloorOf(std::string_view path);

}  // namespace lumbra::diskguard

#endif  // LUMBRA_DISKGUARD_SPACE_H_
