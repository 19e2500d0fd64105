// Saved filters: named search texts (filter words and free words, as typed
// into the search box) in one flat, ordered list. Written through the same
// funnel as the smart folders, into the same smart-folders.json.
#ifndef LUMBRA_LIBRARY_SAVED_FILTERS_H_
#define LUMBRA_LIBRARY_SAVED_FILTERS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

class Library;

// One row of saved_filters and one entry of smart-folders.json.
struct SavedFilter {
  std::string ID;
  std::string Name;   // cleaned, at most 255 characters
  std::string Query;  // the search text
  int64_t Position = 0;
  core::Time CreatedAt{};

  bool operator==(const SavedFilter&) const = default;
};

// The query column of a search text: {"text": <text>}.
std::string filterQuery(std::string_view text);

// Every saved filter by position, then id; names cleaned again, the query the
// member "text" of the column, its name matched in any letter case ("" when
// the column is no such JSON). On conn, or on the read connection. Failures:
// "saved filters".
core::Result<std::vector<SavedFilter>> savedFilters(store::sqlitedb::Conn& conn,
                                                    const core::Context& ctx);
core::Result<std::vector<SavedFilter>> SavedFilters(const Library& lib,
                                                    const core::Context& ctx);

// Appends a saved filter of the name (cleanName "saved filter", 255) and the
// search text trimmed of white space, with a new id and the library clock's
// time; returns it. "saved filter: empty: %w" (core::ErrInvalidRequest) when
// either is empty; a failed insert is labelled "saved filter <name>".
core::Result<SavedFilter> SaveFilter(Library& lib, const core::Context& ctx,
                                     std::string_view name,
                                     std::string_view text);

// Deletes the saved filter; an unknown id is no error (the file is written
// and "smart" announced all the same). Failures: "saved filter <id>".
core::Result<void> DeleteSavedFilter(Library& lib, const core::Context& ctx,
                                     std::string_view id);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_SAVED_FILTERS_H_
