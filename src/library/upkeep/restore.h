// Putting a daily backup in place of a library's database: the database as
// it is saved first as "kov-before-restore-<stamp>.db", the library closed,
// the backup copied over kov.db and opened (and migrated when older); when
// that fails, the save is put back the same way.
#ifndef LUMBRA_LIBRARY_UPKEEP_RESTORE_H_
#define LUMBRA_LIBRARY_UPKEEP_RESTORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/disk_ops.h"
#include "library/library.h"

namespace lumbra::library {

// What a restore did.
struct RestoreReport {
  // The items of the restored database (RestoreHost::count).
  int64_t Items = 0;
  // Item folders with an item.json whose id the restored database does not
  // know: items added after the backup was made, which a repair brings back.
  int64_t Unindexed = 0;
  // The copy of the database taken just before the restore.
  std::string Saved;
};

// A restore's report, and its failure if any (the report's Saved is set
// from the moment a save was attempted).
struct RestoreResult {
  RestoreReport Report;
  std::optional<core::Error> Err;
};

// What the holder of the library (the manager's view) gives a restore.
struct RestoreHost {
  // How the library is opened again.
  Options options;
  // The clock that stamps the save's name; empty: the system clock.
  Clock now;
  // Takes the library out of its view and announces that; called once the
  // save is made, just before the library is closed. May be empty.
  std::function<void()> release;
  // Makes the reopened library the view's current one; its failure is
  // returned with the report. May be empty.
  std::function<core::Result<void>(std::shared_ptr<Library>)> use;
  // The number of items of the restored library (the search's count with an
  // empty query); empty: the items neither in the Trash nor archived.
  std::function<core::Result<int64_t>(const core::Context&, Library&)> count;
};

// Puts the database file `file` in place of the database of the library
// folder `folder`, which must not be open: clones file to a temporary name
// beside kov.db, or where it cannot be cloned copies its bytes there, gives
// it mode 0644 and syncs it; only then removes kov.db-wal and kov.db-shm
// (failures ignored) and renames it over kov.db. file must be a regular
// file: a link is not followed. On failure kov.db and its log are untouched
// and no temporary file is left.
core::Result<void> putIndex(std::string_view folder, std::string_view file,
                            const DiskOps& ops = {});

// Restores the daily backup at path into the open library lib. The path must
// lie directly in <lib>/backup and be a regular file named as a daily
// backup ("kov-2" ... ".db", isBackupName), else "library: %s is not a
// backup of this library: %w" (core::ErrInvalidRequest) and nothing changes. The database is saved to
// <lib>/backup/kov-before-restore-<stamp>.db (core::FreeName of it when a
// save of the same second is there; copyDB; failure "library:
// saving the index before the restore: %w", nothing changes) and older saves
// are pruned to three (a failure is logged). Then host.release, lib is
// closed, the backup put in place (putIndex) and the library opened again;
// from the close on nothing is cancelled by ctx. When putting the backup in
// place or opening it fails ("library: the backup: %w"), the save is put back
// and opened instead (both failures joined when that fails too, and the
// library stays closed). The library that ends open is handed to host.use.
RestoreResult restoreBackup(const core::Context& ctx,
                            std::shared_ptr<Library> lib, std::string_view path,
                            const RestoreHost& host, const DiskOps& ops = {});

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_RESTORE_H_
