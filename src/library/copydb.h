// Consistent copies of a library's database: the write-ahead log moved into
// the file first, then a clone of the file or, where the file system cannot
// clone, a copy of its bytes, written whole under its final name.
//
// The package's own helpers of the same subject are in copydb_internal.h.
#ifndef LUMBRA_LIBRARY_COPYDB_H_
#define LUMBRA_LIBRARY_COPYDB_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/disk_ops.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

class Library;

// The database file inside a library folder.
inline constexpr std::string_view kDBName = "kov.db";
// The folder of the database's copies inside a library folder.
inline constexpr std::string_view kBackupDir = "backup";

// copyDB to any path; failure "library: snapshot: %w".
core::Result<void> SnapshotDB(Library& lib, const core::Context& ctx,
                              std::string_view dest, const DiskOps& ops = {});

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_COPYDB_H_
