// The library package's own helpers beside disk_ops.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_DISK_OPS_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_DISK_OPS_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "library/model/disk_ops.h"

namespace lumbra::library {

// ops with every empty member set to the real call (progress stays empty).
DiskOps withRealCalls(DiskOps ops);

// Renames from to to unless something stands at to already (a file left
// without its row must never be overwritten): 0, EEXIST when something
// does, or the error number of the rename. On a file system without
// RENAME_NOREPLACE the check and the rename are two steps, which the
// callers' locks keep apart from other writers.
int renameNoReplace(const std::string& from, const std::string& to);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_DISK_OPS_INTERNAL_H_
