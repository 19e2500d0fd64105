// The identities of a file's content that the library keeps: the content
// hash of the whole file ("sha256:" and 64 lower-case hexadecimal digits),
// which finds duplicates, and the fingerprint, a cheap check that a linked
// file still holds the content the library knows. Also the guarded hashing
// of an ingest that must not follow links, and the check of its copy.
//
// The package's own helpers of the same subject are in hash_internal.h.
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

// The bytes at each end of a file that its fingerprint digests.
inline constexpr int64_t kFingerprintEnd = 64 * 1024;

// The fingerprint of the file at path: "<size>:<modification time in Unix
// milliseconds>:<digest>", the digest being the 64 lower-case hexadecimal
// digits of one SHA-256 over the file's first 64 KiB and its last 64 KiB (a
// file of at most 128 KiB digested whole, each byte once). Reads at most
// 128 KiB. Failures to open, examine or read are the system's; anything but
// a regular file gives atomicfile::NotRegularError.
core::Result<std::string> Fingerprint(std::string_view path);

// The digest part of a fingerprint: the 64 lower-case hexadecimal digits of
// one SHA-256 over the first 64 KiB and the last 64 KiB of the open file fd
// of `size` bytes (at most 128 KiB digested whole, each byte once). A file
// that ends sooner than size fails; path only names it in errors.
core::Result<std::string> headTail(int fd, std::string_view path,
                                   int64_t size);

// True when two fingerprints of three parts each name the same content:
// equal sizes and digests. The modification times are not compared, so a
// file touched without change keeps its identity.
bool SameContentFingerprint(std::string_view a, std::string_view b);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_HASH_H_
