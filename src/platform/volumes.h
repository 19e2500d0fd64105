// The space the system would give to new files on a volume.
#ifndef LUMBRA_PLATFORM_VOLUMES_H_
#define LUMBRA_PLATFORM_VOLUMES_H_

#include <cstdint>
#include <string_view>
#include <utility>

namespace lumbra::platform {

// The bytes an unprivileged writer may still use on the volume holding path
// (a file or folder that exists), and true; 0 and false when the system
// gives no answer (an empty path, a missing one, a full volume). In the
// shape sysinfo::UseVolumeAvailable takes.
std::pair<int64_t, bool> VolumeAvailable(std::string_view path);

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_VOLUMES_H_
