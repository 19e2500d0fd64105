// The library package's own helpers beside folder_locks.h: the rows of the
// folder_locks table.
#ifndef LUMBRA_LIBRARY_CATALOGUE_FOLDER_LOCKS_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_FOLDER_LOCKS_INTERNAL_H_

#include <optional>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/catalogue/folder_locks.h"
#include "store/sqlitedb/args.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// Every record on conn, by folder id. Failures: "folder locks".
core::Result<std::vector<FolderLock>> folderLocks(store::sqlitedb::Conn& conn,
                                                  const core::Context& ctx);

// The folder's record on conn, none when it has no password. Failures:
// "folder lock".
core::Result<std::optional<FolderLock>> folderLock(store::sqlitedb::Conn& conn,
                                                   const core::Context& ctx,
                                                   std::string_view id);

// Writes the record; on a folder that has one, its hash, hint, flag and
// update time change and its creation time stays.
store::sqlitedb::Statement insertLockSQL(const FolderLock& lock);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_FOLDER_LOCKS_INTERNAL_H_
