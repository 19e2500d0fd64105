#include "library/model/disk_ops.h"
#include "library/model/disk_ops_internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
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

int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace lumbra::library
