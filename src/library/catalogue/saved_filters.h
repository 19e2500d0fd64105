// Saved filters: named search texts (filter words and free words, as typed
// into the search box) in one flat, ordered list. Written through the same
// funnel as the smart folders, into the same smart-folders.json.
#ifndef LUMBRA_LIBRARY_CATALOGUE_SAVED_FILTERS_H_
#define LUMBRA_LIBRARY_CATALOGUE_SAVED_FILTERS_H_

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

#include "library/model/smart_rows.h"

namespace lumbra::library {

class Library;

// SavedFiltersOn on the read connection.
core::Result<std::vector<SavedFilter>> SavedFilters(const Library& lib,
                                                    const core::Context& ctx);

// Appends a saved filter of the name (cleanNameLogged "saved filter", 255) and
// the search text trimmed of white space, with a new id and the library clock's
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

#endif  // LUMBRA_LIBRARY_CATALOGUE_SAVED_FILTERS_H_
