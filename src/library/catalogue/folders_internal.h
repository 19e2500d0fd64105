// The library package's own helpers beside folders.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_FOLDERS_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_FOLDERS_INTERNAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/row.h"
#include "library/catalogue/folders.h"

namespace lumbra::library {

// A row of the thirteen folder columns, from column `first` on, as a
// Folder: NULL parent and cover are empty, the name is cleaned again (no
// log line), auto_tags that are no JSON list of texts read as none.
Folder scanFolder(const store::sqlitedb::Row& row, int first = 0);

// The INSERT of the folder's thirteen columns: the name cleaned
// (cleanNameLogged "folder", 255), the pinyin computed from it when the record
// has none, the auto tags as a compact JSON array, empty parent and cover ids
// as NULL, the times in Unix milliseconds.
store::sqlitedb::Statement insertFolder(const Folder& folder);

// The first column of each row as text, in row order.
std::vector<std::string> column(const store::sqlitedb::Rows& rows);

// The column list with the alias and a "." before each trimmed name:
// prefix("f", "id, name") is "f.id, f.name".
std::string prefix(std::string_view alias, std::string_view columns);

// Inside a write of change: gives the folder, its name already cleaned, a
// new id, the library clock's time, its pinyin and the place behind its
// siblings, and inserts it on the writer. An unknown parent is an invalid
// request labelled "folder <name>".
core::Result<void> makeFolder(Library& lib, const core::Context& ctx,
                              Folder& made);

// The next free position among the parent's folders (the top level for the
// empty id) on conn: behind the largest, 0 for the first. Failures:
// "folders".
core::Result<int64_t> nextPosition(store::sqlitedb::Conn& conn,
                                   const core::Context& ctx,
                                   std::string_view parent_id);

// The ids of the folders holding the item, ordered by id; on conn, or on
// the read connection. Failures: "item folders".
core::Result<std::vector<std::string>> itemFoldersOn(
    store::sqlitedb::Conn& conn, const core::Context& ctx,
    std::string_view item_id);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_FOLDERS_INTERNAL_H_
