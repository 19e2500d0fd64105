// The library package's own helpers beside hash.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_HASH_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_HASH_INTERNAL_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "contenthash/contenthash.h"
#include "core/context.h"
#include "core/error.h"
#include "library/model/hash.h"

namespace lumbra::library {

// The changed-file error: "the file changed while it came in: %w" wrapping
// core::ErrBusy, so that a job failing with it may be retried. Always the
// same value, so core::Is finds it through wraps.
const core::Error& errFileChanged();

// The content hash of the file at path, opened without following a final
// symbolic link, when it is still the regular file that `before` describes
// (same device and inode). A failure to open, or any other file, gives
// "<path>: " and errFileChanged; read failures and a cancelled context as
// HashFile gives them.
core::Result<std::string> hashNoFollow(const core::Context& ctx,
                                       std::string_view path,
                                       const struct stat& before);

// Checks a copy made into the library: it must be a regular file (read
// without following links) whose content hash is `expected`. Failures: the
// system's when it cannot be examined or hashed; "the copy is not a regular
// file: the file changed while it came in: ..." as plain text (not busy);
// errFileChanged for another hash.
core::Result<void> checkCopy(const core::Context& ctx, std::string_view path,
                             std::string_view expected);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_HASH_INTERNAL_H_
