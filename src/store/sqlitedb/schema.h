// The schema version of a database, bringing it up to date, and its health.
#ifndef LUMBRA_STORE_SQLITEDB_SCHEMA_H_
#define LUMBRA_STORE_SQLITEDB_SCHEMA_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/migration.h"

namespace lumbra::store::sqlitedb {

// The database's schema version: its PRAGMA user_version (0 when new).
// Error: "sqlitedb: no user_version" when the pragma gives no single row.
core::Result<int64_t> UserVersion(const core::Context& ctx, Conn& conn);

// The refusal of a database at `version`, newer than the `latest` this build
// knows: "sqlitedb: %s has schema version %d, newer than this app's %d: %w
// (%w)"; it is core::ErrNewerVersion (and says core::ErrNotSupported).
core::Error NewerVersionError(std::string_view name, int64_t version,
                              int64_t latest);

// Applies the migrations numbered above the database's version, each in one
// transaction that ends by setting user_version to its number. A database
// newer than the migrations is refused unchanged (NewerVersionError). A
// failing migration leaves no trace and stops the run with
// "sqlitedb: %s: migration %d: %w"; those before it stay applied.
core::Result<void> Migrate(const core::Context& ctx, Conn& conn,
                           std::string_view name,
                           const std::vector<Migration>& migrations);

// Runs PRAGMA integrity_check: passes when it answers "ok", else
// "integrity check: %s" with the first value of every row joined by "; ".
core::Result<void> IntegrityCheck(const core::Context& ctx, Conn& conn);

}  // namespace lumbra::store::sqlitedb

#endif  // LUMBRA_STORE_SQLITEDB_SCHEMA_H_
