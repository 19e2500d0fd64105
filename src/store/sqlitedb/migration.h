// Numbered SQL migrations carried inside the program.
#ifndef LUMBRA_STORE_SQLITEDB_MIGRATION_H_
#define LUMBRA_STORE_SQLITEDB_MIGRATION_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "store/sqlitedb/embedded.h"

namespace lumbra::store::sqlitedb {

// One migration: its number (1 for the first file) and its statements, run in
// one transaction that also sets the database's user_version to Version.
struct Migration {
  int64_t Version = 0;
  std::vector<std::string> Statements;
};

// The statements of one migration file. Lines that are blank or whose trimmed
// text starts with "--" are dropped; a statement ends at a line whose trimmed
// text ends in ";", and one whose first line starts "CREATE TRIGGER" at a line
// reading "END;" in any case. Lines left at the end form a last statement.
std::vector<std::string> SplitSQL(std::string_view text);

// The migrations in folder of tree, ordered by number. Each file is named
// "<number>_<any text>.sql"; the numbers run 1, 2, 3 ... without gap or repeat
// (leading zeros allowed). Errors: "sqlitedb: bad migration file name %s",
// "sqlitedb: migration %d is missing", or the tree's own.
core::Result<std::vector<Migration>> LoadMigrations(const FileTree& tree,
                                                    std::string_view folder);

}  // namespace lumbra::store::sqlitedb

#endif  // LUMBRA_STORE_SQLITEDB_MIGRATION_H_
