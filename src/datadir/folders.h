// Where the program keeps its files on Linux: the home folder (the user-data
// folder of the application) and the cache folder, after the XDG base
// directory rules.
#ifndef LUMBRA_DATADIR_FOLDERS_H_
#define LUMBRA_DATADIR_FOLDERS_H_

#include <string>

#include "core/error.h"

namespace lumbra::datadir {

// The user's home folder: $HOME when it is an absolute path, else the home
// folder of the account; "" when neither is known.
std::string UserHome();

// The home folder of the account in the password database; "" when unknown.
std::string AccountHome();

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share; "" when the home folder is not known.
std::string UserDataRoot();

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else
// ~/.cache; "" when the home folder is not known.
std::string UserCacheRoot();

// The user's state folder: $XDG_STATE_HOME when it is an absolute path, else
// ~/.local/state; "" when the home folder is not known.
std::string UserStateRoot();

// The user's pictures folder: XDG_PICTURES_DIR of the user-dirs.dirs file
// in $XDG_CONFIG_HOME (~/.config when that is not an absolute path) when it
// names a folder other than the home folder; else "Pictures" in the home
// folder; "" when the home folder is not known.
std::string UserPicturesRoot();

// The application's home folder: "lumbra" in the user's data folder. It
// holds `location.json`, `move.json` and `reset.json`, and by default the
// data itself. Failure: "no home folder: $HOME is not set".
core::Result<std::string> HomeFolder();

// The application's cache folder: "lumbra" in the user's cache folder.
// Failure as for HomeFolder.
core::Result<std::string> CacheFolder();

// The application's logs folder: "lumbra/logs" in the user's state folder.
// Failure as for HomeFolder.
core::Result<std::string> LogsFolder();

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_FOLDERS_H_
