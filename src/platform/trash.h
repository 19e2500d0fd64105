// The desktop's services that the library store reaches through an
// injected function: here, the user's Trash.
#ifndef LUMBRA_PLATFORM_TRASH_H_
#define LUMBRA_PLATFORM_TRASH_H_

#include <string>

#include "core/error.h"

namespace lumbra::platform {

// Moves the file or folder at path (a final symbolic link itself, not what
// it points to) to the user's Trash, the freedesktop.org Trash of the
// volume that holds it ($XDG_DATA_HOME/Trash on the home volume), where a
// file manager can restore it. Errors: "trash %s: %s" with the path and the
// desktop's reason; core::ErrNotFound wrapped when nothing is at path,
// core::ErrNotSupported when the volume has no Trash.
core::Result<void> MoveToTrash(const std::string& path);

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_TRASH_H_
