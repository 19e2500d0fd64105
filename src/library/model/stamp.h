// File stamps: whether a path still names the very file that was read
// (device, inode, size and modification time), so that work on a file can
// refuse one that was changed or replaced behind its back.
//
// The package's own helpers of the same subject are in stamp_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_STAMP_H_
#define LUMBRA_LIBRARY_MODEL_STAMP_H_

#include <sys/stat.h>

#include <cstdint>

#include "core/error.h"
#include "core/json.h"

namespace lumbra::library {

// The identity of one file at one moment.
struct FileStamp {
  uint64_t Dev = 0;  // "dev", left out when 0: the file system's device
  uint64_t Ino = 0;  // "ino", left out when 0: the inode number
  int64_t Size = 0;  // "size": bytes
  int64_t Mod = 0;   // "mod": modification time in Unix nanoseconds

  // True when info is given, describes a regular file, and its device,
  // inode, size and modification time all equal the stamp's.
  bool Same(const struct stat* info) const;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file that info describes.
FileStamp StampOf(const struct stat& info);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_STAMP_H_
