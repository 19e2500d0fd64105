// The copy of a library's database kept in <lib>/backup before its schema is
// upgraded, "kov-before-v%d.db" named for the version it is upgraded to, so
// that an upgrade that went wrong can be undone by hand. The three newest
// stay.
#ifndef LUMBRA_LIBRARY_UPGRADE_COPY_H_
#define LUMBRA_LIBRARY_UPGRADE_COPY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "library/model/disk_ops.h"
#include "store/sqlitedb/open.h"

namespace lumbra::library {

// How many copies before upgrades stay.
inline constexpr size_t kPreMigrateKept = 3;
// The copy is made only when the volume has the database's size plus this
// much free (or its free space is unknown).
inline constexpr int64_t kPreMigrateMargin = 64 * 1024 * 1024;

// "kov-before-v%d.db" with the version.
std::string preMigrateName(int64_t version);

// Deletes, in folder, every "kov-before-v%d.db" but the three with the
// highest numbers, each with its "-wal" and "-shm" files, and never the one
// named spare (the copy just made: copies for higher versions may be there
// from a newer program, when an older backup was restored since). Other
// names are left alone; failures (of the listing too) are ignored.
void prunePreMigrate(std::string_view folder, std::string_view spare = {});

// The hook the library gives the SQLite layer when it opens the database of
// the library folder `folder`; it runs before the first migration of a
// database at a version above 0. Unless the copy for the latest version is
// there already (kept from an earlier try at the same upgrade), it
// checkpoints the log (a failure is only logged), and when the volume has
// room copies kov.db through "<copy>.partial" (CloneFile) to
// backup/kov-before-v<latest>.db, then prunes the older copies. Only a
// failure to read the database's size, to make the backup folder or to
// rename the finished copy fails the open; without room, or when the copy
// fails, it logs why and the upgrade goes on without a copy.
store::sqlitedb::BeforeMigrate beforeMigrate(std::string_view folder,
                                             const DiskOps& ops = {});

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPGRADE_COPY_H_
