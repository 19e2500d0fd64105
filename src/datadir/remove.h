// Removing data folders: emptying the home folder but for its control files,
// and removing a whole folder once the guards have let it go.
#ifndef LUMBRA_DATADIR_REMOVE_H_
#define LUMBRA_DATADIR_REMOVE_H_

#include <string_view>

#include "core/error.h"

namespace lumbra::datadir {

// Removes every entry of folder, with everything in it, except
// "location.json", "move.json", "reset.json" and "instance.lock". Every entry is tried; the
// first failure is returned, as is a failure to list the folder. A folder
// that CheckNotShared refuses is left untouched.
core::Result<void> RemoveDataExcept(std::string_view folder);

// Removes folder with everything in it (a link is removed, not followed),
// unless CheckNotShared refuses it, it is the home folder or holds it, or
// is_data is false: those refusals wrap ErrNotData and remove nothing. A
// missing folder is no failure.
core::Result<void> RemoveFolder(std::string_view folder, std::string_view home,
                                bool is_data);

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_REMOVE_H_
