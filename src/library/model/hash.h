// The identities of a file's content that the library keeps: the content
// hash of the whole file ("sha256:" and 64 lower-case hexadecimal digits),
// which finds duplicates, and the fingerprint, a cheap check that a linked
// file still holds the content the library knows. Also the guarded hashing
// of an ingest that must not follow links, and the check of its copy.
#ifndef LUMBRA_LIBRARY_MODEL_HASH_H_
#define LUMBRA_LIBRARY_MODEL_HASH_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "contenthash/contenthash.h"
#include "core/context.h"
#include "core/error.h"

namespace lumbra::library {

// The content hash of a whole file; one function for the whole program.
using contenthash::HashFile;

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

// The bytes at each end of a file that its fingerprint digests.
inline constexpr int64_t kFingerprintEnd = 64 * 1024;

// The fingerprint of the file at path: "<size>:<modification time in Unix
// milliseconds>:<digest>", the digest being the 64 lower-case hexadecimal
// digits of one SHA-256 over the file's first 64 KiB and its last 64 KiB (a
// file of at most 128 KiB digested whole, each byte once). Reads at most
// 128 KiB. Failures to open, examine or read are the system's; anything but
// a regular file gives atomicfile::NotRegularError.
core::Result<std::string> Fingerprint(std::string_view path);

// True when two fingerprints of three parts each name the same content:
// equal sizes and digests. The modification times are not compared, so a
// file touched without change keeps its identity.
bool SameContentFingerprint(std::string_view a, std::string_view b);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_HASH_H_
