// Copies of whole files: a copy-on-write clone where the file system can make
// one (the FICLONE call of Btrfs, XFS and others), else the bytes.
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

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_CLONE_H_
