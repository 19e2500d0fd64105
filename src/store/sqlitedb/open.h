// Opening the writer and reader connections of a database.
#ifndef LUMBRA_STORE_SQLITEDB_OPEN_H_
#define LUMBRA_STORE_SQLITEDB_OPEN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/migration.h"

namespace lumbra::store::sqlitedb {

// Called before an existing database is migrated, with its schema version
// and the latest one (the library copies its database there).
using BeforeMigrate = std::function<core::Result<void>(
    const core::Context& ctx, Conn& conn, int64_t current, int64_t latest)>;

// Opens the writer connection on path (creating the file): refuses a database
// newer than the migrations before anything is written, sets "PRAGMA
// journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys =
// ON" and "PRAGMA journal_size_limit = 8388608" (a failure gives "sqlitedb:
// %s: %w" with the pragma), calls before_migrate (when given) for a database
// whose version is above 0 and below the latest, and migrates. On any failure
// nothing is left open.
core::Result<std::unique_ptr<Conn>> OpenWith(
    const core::Context& ctx, std::string_view path,
    const std::vector<Migration>& migrations,
    const BeforeMigrate& before_migrate = {});

// Opens a read-only connection on path with a page cache of cache_mib MiB.
// Failure: "sqlitedb: reader: %w".
core::Result<std::unique_ptr<Conn>> OpenReader(const core::Context& ctx,
                                               std::string_view path,
                                               int64_t cache_mib);

}  // namespace lumbra::store::sqlitedb

#endif  // LUMBRA_STORE_SQLITEDB_OPEN_H_
