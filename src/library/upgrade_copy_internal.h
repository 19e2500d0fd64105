// The library package's own helpers beside upgrade_copy.h, for its files only.
#ifndef LUMBRA_LIBRARY_UPGRADE_COPY_INTERNAL_H_
#define LUMBRA_LIBRARY_UPGRADE_COPY_INTERNAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "library/model/disk_ops.h"
#include "store/sqlitedb/open.h"
#include "library/upgrade_copy.h"

namespace lumbra::library {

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

#endif  // LUMBRA_LIBRARY_UPGRADE_COPY_INTERNAL_H_
