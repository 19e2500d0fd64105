#include "platform/volumes.h"

#include <sys/statvfs.h>

#include <cstdint>
#include <limits>
#include <string>

namespace lumbra::platform {

std::pair<int64_t, bool> VolumeAvailable(std::string_view path) {
  if (path.empty()) return {0, false};
  const std::string p(path);
  struct statvfs vfs {};
  if (::statvfs(p.c_str(), &vfs) != 0) return {0, false};
  const unsigned __int128 bytes =
      static_cast<unsigned __int128>(vfs.f_bavail) * vfs.f_frsize;
  if (bytes == 0) return {0, false};
  constexpr auto kMax = std::numeric_limits<int64_t>::max();
  return {bytes > kMax ? kMax : static_cast<int64_t>(bytes), true};
}

}  // namespace lumbra::platform
