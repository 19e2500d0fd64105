// The library package's own helpers beside restore.h, for its files only.
#ifndef LUMBRA_LIBRARY_UPKEEP_RESTORE_INTERNAL_H_
#define LUMBRA_LIBRARY_UPKEEP_RESTORE_INTERNAL_H_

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
#include "library/upkeep/restore.h"

namespace lumbra::library {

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
// backup of this library: %w" (core::ErrInvalidRequest) and nothing changes.
// The database is saved to <lib>/backup/kov-before-restore-<stamp>.db
// (core::FreeName of it when a save of the same second is there; copyDB;
// failure "library: saving the index before the restore: %w", nothing changes)
// and older saves are pruned to three (a failure is logged). Then host.release,
// lib is closed, the backup put in place (putIndex) and the library opened
// again; from the close on nothing is cancelled by ctx. When putting the backup
// in place or opening it fails ("library: the backup: %w"), the save is put
// back and opened instead (both failures joined when that fails too, and the
// library stays closed). The library that ends open is handed to host.use.
RestoreResult restoreBackup(const core::Context& ctx,
                            std::shared_ptr<Library> lib, std::string_view path,
                            const RestoreHost& host, const DiskOps& ops = {});

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_RESTORE_INTERNAL_H_
