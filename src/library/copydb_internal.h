// The library package's own helpers beside copydb.h, for its files only.
#ifndef LUMBRA_LIBRARY_COPYDB_INTERNAL_H_
#define LUMBRA_LIBRARY_COPYDB_INTERNAL_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/disk_ops.h"
#include "library/copydb.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// Runs "PRAGMA wal_checkpoint(TRUNCATE)" on conn: the whole write-ahead log
// goes into the database file and the log is emptied. A query failure is
// returned as it came; a checkpoint that a reader kept from finishing fails
// with "the WAL could not be checkpointed (busy)" (core::ErrBusy).
core::Result<void> checkpoint(const core::Context& ctx,
                              store::sqlitedb::Conn& conn);

// Flushes the regular file at path to the disk (a final link is not
// followed). A clone is flushed before it takes a copy's final name, so that
// a power cut cannot leave a name whose content never reached the disk.
core::Result<void> syncFile(const std::string& path);

// The hidden temporary name beside path, named as atomicfile names the
// temporary files of its writes (atomicfile::TempPath), so that the sweep of
// a library's leftovers at open knows it by the same rule.
std::string tempBeside(std::string_view path);

// Copies the library's database to dest under the library's write mutex, so
// that no write comes between the checkpoint and the copy. A clone releases
// the mutex at once and is renamed to dest with mode 0644; otherwise the
// bytes are copied while the mutex is held, through a temporary file synced
// and renamed to dest (mode 0644), stopping with ctx's error when ctx ends.
// On failure dest is untouched and no temporary file is left.
core::Result<void> copyDB(Library& lib, const core::Context& ctx,
                          std::string_view dest, const DiskOps& ops = {});

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_COPYDB_INTERNAL_H_
