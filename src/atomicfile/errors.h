// The errors of file reads and writes: the size refusal, system-call failures
// on a path, and the refusal of anything but a regular file.
#ifndef LUMBRA_ATOMICFILE_ERRORS_H_
#define LUMBRA_ATOMICFILE_ERRORS_H_

#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::atomicfile {

// "file too large": wrapped by every size refusal of the bounded reads.
extern const core::Error ErrTooLarge;

// Typed details of a failed system call on a path (reachable through As<>).
struct PathFailure {
  std::string op;    // "open", "read", "rename", ...
  std::string path;  // the path the call worked on
  int code = 0;      // the errno value
};

// The error of a failed system call: "<op> <path>: <strerror(code)>", with
// PathFailure details. ENOENT wraps core::ErrNotFound and EEXIST
// core::ErrAlreadyExists, so callers can test for a missing or taken path.
core::Error PathError(std::string_view op, std::string_view path, int code);

// The refusal of a path that is no regular file (a folder, link, pipe, socket
// or device): "read <path>: not a regular file: file does not exist". It wraps
// core::ErrNotFound, so it counts as a missing file for every caller.
core::Error NotRegularError(std::string_view path);

}  // namespace lumbra::atomicfile

#endif  // LUMBRA_ATOMICFILE_ERRORS_H_
