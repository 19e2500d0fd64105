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

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_DISK_OPS_INTERNAL_H_
