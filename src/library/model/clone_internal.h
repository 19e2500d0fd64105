// The library package's own helpers beside clone.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_CLONE_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_CLONE_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <string>

#include "atomicfile/file.h"
#include "core/context.h"
#include "core/error.h"
#include "library/model/disk_ops.h"
#include "library/model/clone.h"

namespace lumbra::library {

// Makes target, which must not exist, a copy-on-write clone of the regular
// file source (mode 0644 less the umask). No symbolic link is followed at
// either end. When the file system cannot clone (another volume, no support)
// the error wraps core::ErrNotSupported. On failure target is not left.
core::Result<void> cloneOnly(const std::string& source,
                             const std::string& target);

// The plain copy: asks the free-space guard for room for source's size in
// target's folder (its refusal is returned), creates target (which must not
// exist, mode 0644), copies in chunks, checking ctx before each read, syncs
// it, and gives it source's modification time. A failure from a full disk
// becomes the guard's low-space error (diskguard::Full). On failure target
// is removed.
core::Result<void> copyFile(const core::Context& ctx, const std::string& source,
                            const std::string& target, const DiskOps& ops = {});

// Copies what is left to read from the descriptor in (opened from
// in_path) to out in chunks. Before each read a done ctx ends the copy with
// its error; after each chunk progress (when set) gets the bytes so far.
core::Result<void> copyBytes(const core::Context& ctx, int in,
                             const std::string& in_path, atomicfile::File& out,
                             const std::function<void(int64_t)>& progress);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_CLONE_INTERNAL_H_
