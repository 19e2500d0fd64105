// The library package's own helpers beside attachments.h, for its files only.
#ifndef LUMBRA_LIBRARY_INGEST_ATTACHMENTS_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_ATTACHMENTS_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/ingest/attachments.h"

namespace lumbra::library {

// The number of attachment mutexes; a folder's is the low bits of its hash.
inline constexpr size_t kAttachmentLocks = 64;
static_assert((kAttachmentLocks & (kAttachmentLocks - 1)) == 0,
              "the lock is chosen by masking the hash's low bits");

// The 32-bit FNV-1a hash of the bytes (offset basis 2166136261, prime
// 16777619).
uint32_t fnv1a32(std::string_view bytes);

// The number of the mutex that guards the attachments folder at this path.
size_t attachmentLockIndex(std::string_view dir);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_ATTACHMENTS_INTERNAL_H_
