// The daily backups of a library's database in <lib>/backup: one copy a day
// named "kov-" + the local date + ".db", the seven newest kept; and the
// pruning of the copies saved before a restore.
#ifndef LUMBRA_LIBRARY_UPKEEP_BACKUP_H_
#define LUMBRA_LIBRARY_UPKEEP_BACKUP_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/model/disk_ops.h"

namespace lumbra::library {

class Library;

// How many daily backups stay after a new one.
inline constexpr size_t kBackupsKept = 7;
// How many restore saves stay after a new one (besides the new one).
inline constexpr size_t kRestoreSavesKept = 3;
// The beginnings of the names of daily backups and of restore saves.
inline constexpr std::string_view kBackupPrefix = "kov-2";
inline constexpr std::string_view kRestoreSavePrefix = "kov-before-restore-";

// What Backup did.
struct BackupResult {
  std::string Path;   // the day's backup; empty when none was made or found
  bool Made = false;  // a copy was written now
  // The failure; with Made set only the pruning of old backups failed.
  std::optional<core::Error> Err;
};

// Today's daily backup: makes <lib>/backup (mode 0755; its failure comes
// back as it is), and when the day's file is missing or force is set copies
// the database there (copyDB; failure "library: backup: %w") and prunes the
// backups to the seven newest, never the new one (the removal failures
// joined in Err, with Path and Made set). An existing file without force is returned unmade.
BackupResult Backup(Library& lib, const core::Context& ctx, bool force,
                    const DiskOps& ops = {});

// One daily backup of the database.
struct BackupFile {
  std::string Path;     // the file's full path
  core::Time Date{};    // the day of its name, at local midnight
  int64_t Size = 0;     // its size in bytes
};

// The daily backups of the library, newest first: every file of Backups that
// can be examined and whose name reads as "kov-YYYY-MM-DD.db". A missing
// backup folder gives none and no error; another failure to list it is
// returned.
core::Result<std::vector<BackupFile>> BackupFiles(const Library& lib);

// The full paths of the daily backups, newest first. The listing's failure
// (a missing folder among them) comes back as it is.
core::Result<std::vector<std::string>> Backups(const Library& lib);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_BACKUP_H_
