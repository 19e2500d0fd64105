// The rows of smart folders and saved filters, both kept in
// smart-folders.json: their records and their reads and writes on a given
// connection.
//
// The package's own helpers of the same subject are in smart_rows_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_SMART_ROWS_H_
#define LUMBRA_LIBRARY_MODEL_SMART_ROWS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "store/sqlitedb/args.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The noun of smart folders in names and errors ("smart folder <id>: ...").
inline constexpr std::string_view kSmartFolderNoun = "smart folder";

// One row of smart_folders and one entry of smart-folders.json.
struct SmartFolder {
  std::string ID;
  std::string ParentID;  // empty for a top-level smart folder
  int64_t Position = 0;  // place among the siblings, ascending
  std::string Name;      // cleaned, at most 255 characters
  std::string Icon;      // empty for none
  std::string Color;     // empty for none
  // The rules document as JSON text: {"rule": ...} for rules made here,
  // {"eagle": ...} for an imported rule kept as it came.
  std::string Rules;
  core::Time CreatedAt{};
  core::Time UpdatedAt{};

  bool operator==(const SmartFolder&) const = default;
};

// One row of saved_filters and one entry of smart-folders.json.
struct SavedFilter {
  std::string ID;
  std::string Name;   // cleaned, at most 255 characters
  std::string Query;  // the search text
  int64_t Position = 0;
  core::Time CreatedAt{};

  bool operator==(const SavedFilter&) const = default;
};

// Every smart folder reachable from a top-level one in listing order: each
// parent before its children, siblings by position, then id; names cleaned
// again. On conn (the writer inside a change), or on the read connection.
// Failures: "smart folders".
core::Result<std::vector<SmartFolder>> SmartFoldersOn(
    store::sqlitedb::Conn& conn, const core::Context& ctx);

// Every saved filter by position, then id; names cleaned again, the query the
// member "text" of the column, its name matched in any letter case ("" when
// the column is no such JSON). On conn, or on the read connection. Failures:
// "saved filters".
core::Result<std::vector<SavedFilter>> SavedFiltersOn(
    store::sqlitedb::Conn& conn, const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_SMART_ROWS_H_
