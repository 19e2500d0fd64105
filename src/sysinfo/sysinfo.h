// What the program asks about the machine it runs on: free space of a volume,
// memory pressure, and a description of the machine.
#ifndef LUMBRA_SYSINFO_SYSINFO_H_
#define LUMBRA_SYSINFO_SYSINFO_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace lumbra::sysinfo {

struct Info {
  std::string OS;       // the system's name and version ("Debian GNU/Linux 12 (bookworm)")
  std::string Chip;     // the processor's model name
  int64_t Memory = 0;   // physical memory in bytes; 0 when unknown
  int Cores = 0;        // logical processors the process may use
  std::string Arch;     // the architecture the program is built for

  // Memory in GiB rounded to the nearest whole number.
  int64_t MemoryGB() const;
  // The major macOS version when OS names one ("macOS 15.3.1" gives 15), else 0.
  int MacOSMajor() const;
  // True on an arm64 build whose chip begins with "Apple" or is unknown.
  bool AppleSilicon() const;
};

// The machine description, read once per process.
const Info& Get();

struct DiskSpace {
  int64_t free = -1;
  int64_t total = -1;
  bool known = false;
};

// Free and total bytes of the volume holding path (or its nearest existing
// parent, else "/").
DiskSpace Disk(std::string_view path);
// As Disk, with free -1 when unknown.
std::pair<int64_t, int64_t> Free(std::string_view path);
// As Disk, with free 0 when unknown.
std::pair<int64_t, int64_t> DiskFree(std::string_view path);

// "normal", "warning" or "critical", from the kernel's memory pressure figures.
core::Result<std::string> MemoryPressure();

// The level name of a pressure number: above 3 "critical", 2 or 3 "warning",
// below 2 "normal".
std::string PressureLevelName(uint32_t level);

// The pressure number for the kernel's stall figures (/proc/pressure/memory):
// 4 when some task stalled fully for 10% of the last 10 s, 2 when some task
// stalled partly for 20%, else 1.
uint32_t PressureLevelFromPSI(std::string_view psi_text);

// A process-wide hook reporting the available bytes of the volume holding a
// path as (bytes, known); it replaces the file system's figure when known.
using VolumeAvailable = std::function<std::pair<int64_t, bool>(std::string_view)>;
void UseVolumeAvailable(VolumeAvailable hook);

namespace internal {
// Reads Info from the given files (for tests); Get() uses the real ones.
Info ReadInfo(std::string_view os_release, std::string_view cpuinfo,
              std::string_view meminfo);
}  // namespace internal

}  // namespace lumbra::sysinfo

#endif  // LUMBRA_SYSINFO_SYSINFO_H_
