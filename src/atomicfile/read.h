// Bounded reads of files that outside programs or users may have replaced:
// only regular files, never more than a limit, never blocked by a pipe.
#ifndef LUMBRA_ATOMICFILE_READ_H_
#define LUMBRA_ATOMICFILE_READ_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::atomicfile {

// The whole content of the regular file at path, of at most limit bytes. A
// final link is not followed: a link, folder, pipe, socket or device gives
// NotRegularError. A larger file gives "<path>: <size> bytes: file too large"
// (or "<path>: over <limit> bytes: ..." when it grew while read), wrapping
// ErrTooLarge.
core::Result<std::string> ReadSmall(std::string_view path, int64_t limit);

// The same, but a final link is followed to the regular file behind it.
core::Result<std::string> ReadRegular(std::string_view path, int64_t limit);

// Up to limit + 1 bytes of the regular file at path (no link followed), with
// no size refusal: the caller compares the length with its limit.
core::Result<std::string> ReadCapped(std::string_view path, int64_t limit);

// Opens the regular file at path for blocking reads and returns its
// descriptor, which the caller closes. The open never waits on a pipe put in
// the file's place: anything but a regular file gives NotRegularError. With
// no_follow a symbolic link at path is refused too.
core::Result<int> OpenRegular(std::string_view path, bool no_follow);

}  // namespace lumbra::atomicfile

#endif  // LUMBRA_ATOMICFILE_READ_H_
