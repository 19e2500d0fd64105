// The calls of the file system and of the volume that the copies of the
// database and its compaction go through. Every member left empty takes the
// real call; tests put their own in place to stand for a file system without
// clones, a full volume or a copy that breaks off.
//
// The package's own helpers of the same subject are in disk_ops_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_DISK_OPS_H_
#define LUMBRA_LIBRARY_MODEL_DISK_OPS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::library {

struct DiskOps {
  // Clones the file source into the new file target (cloneOnly).
  std::function<core::Result<void>(const std::string& source,
                                   const std::string& target)>
      clone;
  // The free bytes of the volume holding path; 0 when they are unknown
  // (sysinfo::DiskFree).
  std::function<int64_t(std::string_view path)> free;
  // The free-space guard's consent to write bytes at path (diskguard::Room).
  std::function<core::Result<void>(std::string_view path, int64_t bytes)> room;
  // Called after each chunk of a byte copy with the bytes copied so far.
  std::function<void(int64_t copied)> progress;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_DISK_OPS_H_
