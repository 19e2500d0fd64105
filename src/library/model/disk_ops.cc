#include "library/model/disk_ops.h"

#include <utility>

#include "diskguard/guard.h"
#include "library/model/clone.h"
#include "sysinfo/sysinfo.h"

namespace lumbra::library {

DiskOps withDefaults(DiskOps ops) {
  if (!ops.clone) ops.clone = cloneFile;
  if (!ops.free) {
    ops.free = [](std::string_view path) {
      return sysinfo::DiskFree(path).first;
    };
  }
  if (!ops.room) {
    ops.room = [](std::string_view path, int64_t bytes) {
      return diskguard::Room(path, bytes);
    };
  }
  return ops;
}

}  // namespace lumbra::library
