// The library package's own helpers beside lock.h, for its files only.
#ifndef LUMBRA_LIBRARY_LOCK_INTERNAL_H_
#define LUMBRA_LIBRARY_LOCK_INTERNAL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "library/lock.h"

namespace lumbra::library {

// Takes the lock of the library folder `dir` (whose metadata names it
// `name`) without waiting and writes this process's id into ".lock" (no line
// feed). A symbolic link in place of ".lock" is removed (and logged) and a
// fresh file made exclusively; a folder or other special file there gives
// "library: lock %s: not a file: %w" (core::ErrInvalidRequest). A lock held
// by another process gives LockedError with the id read from the file. On a
// file system without locks the library is taken as locked. Any other
// failure: "library: lock %s: %w".
core::Result<std::unique_ptr<FileLock>> acquireLock(std::string_view dir,
                                                    std::string_view name);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_LOCK_INTERNAL_H_
