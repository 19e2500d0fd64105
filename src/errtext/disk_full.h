// Telling a full disk from an error.
#ifndef LUMBRA_ERRTEXT_DISK_FULL_H_
#define LUMBRA_ERRTEXT_DISK_FULL_H_

#include <string_view>

#include "core/error.h"

namespace lumbra::errtext {

// True when the text, lower-cased, holds "no space left on device",
// "database or disk is full" or "disk quota exceeded".
bool DiskFullText(std::string_view text);

namespace internal {
// True when err is or wraps the system's ENOSPC or EDQUOT, carries an SQLite
// failure whose primary code is SQLITE_FULL (13), or its text says so
// (DiskFullText).
bool DiskFull(const core::Error& err);
}  // namespace internal

}  // namespace lumbra::errtext

#endif  // LUMBRA_ERRTEXT_DISK_FULL_H_
