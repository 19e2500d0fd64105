// The library package's own helpers beside backup.h, for its files only.
#ifndef LUMBRA_LIBRARY_UPKEEP_BACKUP_INTERNAL_H_
#define LUMBRA_LIBRARY_UPKEEP_BACKUP_INTERNAL_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/model/disk_ops.h"
#include "library/upkeep/backup.h"

namespace lumbra::library {

// The local date of t as "2006-01-02".
std::string localDate(core::Time t);

// The local time of t as "20060102-150405".
std::string localStamp(core::Time t);

// "kov-" + the library clock's local date + ".db".
std::string backupName(const Library& lib);

// "kov-before-restore-" + localStamp(t) + ".db".
std::string restoreSaveName(core::Time t);

// Whether a name is that of a daily backup: longer than 4 bytes, beginning
// with "kov-2" and ending with ".db".
bool isBackupName(std::string_view name);

// The day a daily backup's name ("kov-2024-03-01.db") gives, at local
// midnight; nothing for a name that does not read as such a date.
std::optional<core::Time> backupDate(std::string_view name);

// The names of the daily backups in folder, newest first (by name, which is
// by date).
core::Result<std::vector<std::string>> backupNames(std::string_view folder);

// Removes every daily backup in folder after the seven newest, sparing the
// one at spare (the backup just made, which a clock set back may have named
// older than the rest); the removal failures are joined.
core::Result<void> pruneBackups(std::string_view folder,
                                std::string_view spare = {});

// Removes the restore saves in folder (regular files named
// "kov-before-restore-...db") after the three newest by name, sparing the
// one at spare; the removal failures are joined.
core::Result<void> pruneRestoreSaves(std::string_view folder,
                                     std::string_view spare);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_BACKUP_INTERNAL_H_
