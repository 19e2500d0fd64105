// The checks that keep a reset or a move to the program's own folders: the
// control files name folders by path, and a wrong or tampered path must never
// make the program delete the user's files.
#ifndef LUMBRA_DATADIR_GUARD_H_
#define LUMBRA_DATADIR_GUARD_H_

#include <string_view>

#include "core/error.h"

namespace lumbra::datadir {

// "not a folder of Lumbra's data": the cause of every refusal below.
extern const core::Error ErrNotData;

// Refuses a folder that is "/" or holds the user's folders: the home folder
// ($HOME and the account's), the user's data folder and cache folder, each
// also through links ("/home holds the user's home folder /home/me").
// A relative path is refused too.
core::Result<void> CheckNotShared(std::string_view folder);

// Refuses a folder that is the application's home folder or holds it.
core::Result<void> CheckNotAbove(std::string_view folder,
                                 std::string_view home);

// True when path is folder or lies inside it, comparing the cleaned paths
// and also the paths with their links resolved.
bool WithinOrSameReal(std::string_view folder, std::string_view path);

// True when the folder holds the app database ("kov.db", "kov.db-wal" or
// "kov.db-shm") or a control file: a data folder of the program.
bool IsDataFolder(std::string_view folder);

// True when folder holds a copy, perhaps partial or out of date, of the data
// folder source: every entry at its top is also in source or is one that a
// new data folder may hold (see CheckMoveTarget), or one of its files has the
// same relative path, size and modification time (to the nanosecond) as a
// file of source, which is the mark CopyVerified leaves.
bool IsCopyOf(std::string_view folder, std::string_view source);

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_GUARD_H_
