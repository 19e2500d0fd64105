// Creating a folder together with its missing parents.
#ifndef LUMBRA_ATOMICFILE_MKDIR_ALL_H_
#define LUMBRA_ATOMICFILE_MKDIR_ALL_H_

#include <sys/types.h>

#include <string_view>

#include "core/error.h"

namespace lumbra::atomicfile {

// Creates the folder path and every missing parent with mode (less the
// umask). Succeeds when path already is a folder (or a link to one); a file
// in the way fails with "mkdir <path>: Not a directory".
core::Result<void> MkdirAll(std::string_view path, mode_t mode);

}  // namespace lumbra::atomicfile

#endif  // LUMBRA_ATOMICFILE_MKDIR_ALL_H_
