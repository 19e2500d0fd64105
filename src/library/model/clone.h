// Copies of whole files: a copy-on-write clone where the file system can make
// one (the FICLONE call of Btrfs, XFS and others), else the bytes; and the
// copy into the library that hashes what it stores in the same pass.
//
// The package's own helpers of the same subject are in clone_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_CLONE_H_
#define LUMBRA_LIBRARY_MODEL_CLONE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "atomicfile/file.h"
#include "core/context.h"
#include "core/error.h"
#include "library/model/disk_ops.h"

namespace lumbra::library {

// Clones source to target (ops.clone); when cloning fails, copies the bytes
// straight to target instead (copyFile). On failure target is not left.
core::Result<void> CloneFile(const core::Context& ctx,
                             const std::string& source,
                             const std::string& target,
                             const DiskOps& ops = {});

// What a copy into the library stored: the hash and size of exactly the bytes
// written.
struct StoredCopy {
  std::string Hash;  // the content hash, as HashFile gives it
  int64_t Size = 0;
};

// Copies source to the new file target in one read of the source, hashing
// the bytes as they are written; where the clone (ops.clone, else FICLONE
// from the open source) succeeds, the clone is hashed instead. The source is
// opened once (a final link not followed when no_follow); its size,
// modification and change times are taken before and after, and when they
// differ, or the bytes read are not its size, the copy fails with
// "<source>: " and errFileChanged (hash_internal.h). With no_follow a failure to open source or
// anything but a regular file there fails the same way (the caller saw a
// regular file there); without it the system's failure or
// atomicfile::NotRegularError. A byte copy asks ops.room for the source's
// size first, calls ops.progress after each chunk, checks ctx before each
// chunk and gives target the source's modification time; a full disk gives
// the guard's low-space error. Target is not synced: callers sync a batch at
// once. On any failure no target made by this call is left (a file that
// stood there already is not touched).
core::Result<StoredCopy> CopyHashed(const core::Context& ctx,
                                    const std::string& source,
                                    const std::string& target, bool no_follow,
                                    const DiskOps& ops = {});

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_CLONE_H_
