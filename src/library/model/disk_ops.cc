#include "library/model/disk_ops.h"
#include "library/model/disk_ops_internal.h"

#include <utility>

#include "diskguard/guard.h"
#include "library/model/clone.h"
#include "library/model/clone_internal.h"
#include "sysinfo/sysinfo.h"

namespace lumbra::library {

DiskOps withRealCalls(DiskOps ops) {
  if (!ops.clone) ops.clone = cloneOnly;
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
