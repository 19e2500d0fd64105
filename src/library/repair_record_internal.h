// The record of a database repair in progress. A repair moves the old
// database files aside into backup/ and builds a new kov.db in their place;
// before it moves anything it writes this record, and it removes the record
// only once the new database is whole on disk. An open that finds the record
// (the repair was killed) puts the old files back first, so a repair cut
// short at any instant leaves the library on its old database.
#ifndef LUMBRA_LIBRARY_REPAIR_RECORD_INTERNAL_H_
#define LUMBRA_LIBRARY_REPAIR_RECORD_INTERNAL_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumbra::library {

// The suffixes of the database files, in the order a repair moves them. The
// rollback journal is one of them: a new database killed in its first
// transaction leaves one, which would roll back whatever database next
// bears the name.
inline constexpr std::array<std::string_view, 4> kDBSuffixes = {
    "", "-wal", "-shm", "-journal"};

// The record's name inside <lib>/backup.
inline constexpr std::string_view kRepairRecord = "kov-repair.json";

// What a repair set aside: its stamp and the suffixes of the database files
// that existed when it began (each moved to
// backup/kov-broken-<stamp>.db<suffix>, or about to be).
struct RepairRecord {
  std::string stamp;
  std::vector<std::string> suffixes;
};

// <lib>/backup/kov-broken-<stamp>.db followed by the suffix.
std::string brokenPath(std::string_view dir, std::string_view stamp,
                       std::string_view suffix);

// Writes the record into <dir>/backup durably (file and folder flushed).
core::Result<void> writeRepairRecord(std::string_view dir,
                                     const RepairRecord& record);

// Removes the record durably: from then on the new database stands.
core::Result<void> dropRepairRecord(std::string_view dir);

// Puts the library folder back as it was before the repair of the record:
// the new kov.db, kov.db-wal and kov.db-shm are removed and every file the
// repair set aside goes back to its name. Safe to run again after it was cut
// short. Returns the first failure; what could be done is done.
core::Result<void> undoRepair(std::string_view dir, const RepairRecord& record);

// Removes the log and index files that readers of the set-aside database
// made beside it (those the record does not list: a read-only connection
// leaves its -shm, and an empty -wal, behind). No connection may be open on
// it.
void dropStrays(std::string_view dir, const RepairRecord& record);

// At open and before a repair, with the library's lock held: when a repair's
// record is there, undoes that repair and drops the record (logged). A
// record that cannot be read is left, and its failure returned, so that
// nothing opens a half-built database.
core::Result<void> finishRepair(std::string_view dir);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_REPAIR_RECORD_INTERNAL_H_
