// The copy of one file that is trusted only once read back.
#ifndef LUMBRA_DATADIR_COPY_VERIFIED_H_
#define LUMBRA_DATADIR_COPY_VERIFIED_H_

#include <cstdint>
#include <string>

#include "core/error.h"

namespace lumbra::datadir {

// Copies the regular file source over target (created or truncated, with the
// source's permission bits, never through a link), flushes it to the device,
// gives it the source's modification time, then reads it back: a different
// SHA-256 digest fails with "<target>: the copy differs from the original".
// Returns the number of bytes copied.
core::Result<int64_t> CopyVerified(const std::string& source,
                                   const std::string& target);

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_COPY_VERIFIED_H_
