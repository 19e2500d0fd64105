// Turning the system's "no space" failures of a write into the low-space
// error, with the volume's figures.
#ifndef LUMBRA_DISKGUARD_FULL_H_
#define LUMBRA_DISKGUARD_FULL_H_

#include <cstdint>
#include <string_view>

#include "core/error.h"

namespace lumbra::diskguard {

// True when err is, or wraps, the system's "no space left on device"
// (ENOSPC) or "disk quota exceeded" (EDQUOT): by the errno of a failed call
// on a path (atomicfile::PathFailure), or else by those words in its text.
bool NoSpace(const core::Error& err);

// For a write of need bytes to path that failed with err: when err is a
// NoSpace failure, the default guard's cache is emptied and a LowError with
// path's fresh figures comes back (free at least 0, total 0 when the free
// figure is missing, Need 1 when need is not above 0). Any other error comes
// back unchanged.
core::Error Full(std::string_view path, int64_t need, const core::Error& err);

}  // namespace lumbra::diskguard

#endif  // LUMBRA_DISKGUARD_FULL_H_
