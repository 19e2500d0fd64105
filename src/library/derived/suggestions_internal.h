// The library package's own helpers beside suggestions.h, for its files
// only.
#ifndef LUMBRA_LIBRARY_DERIVED_SUGGESTIONS_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_SUGGESTIONS_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/derived/suggestions.h"
#include "library/library.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

// The folder suggestions (alias s) of live, unarchived items on the read
// connection, with the extra conditions (each starting " AND ") and their
// arguments, newest first, then by score. Failures: "folder suggestions".
core::Result<std::vector<FolderSuggestion>> folderSuggestions(
    const Library& lib, const core::Context& ctx, std::string_view extra,
    const store::sqlitedb::Args& args);

// The same for field suggestions, newest first. Failures: "field
// suggestions".
core::Result<std::vector<FieldSuggestion>> fieldSuggestions(
    const Library& lib, const core::Context& ctx, std::string_view extra,
    const store::sqlitedb::Args& args);

// The insert of the item into the folder (behind its last item) at time
// now, selected from folders so that a folder that is gone adds nothing; an
// item already in the folder keeps its place.
store::sqlitedb::Statement folderMembership(std::string_view item_id,
                                            std::string_view folder_id,
                                            const store::sqlitedb::Value& now);

// Publishes ContentChanged "suggestions" with the ids (none: the whole
// library) once the library's lock is free.
void announceSuggestions(Library& lib, std::vector<std::string> ids);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_SUGGESTIONS_INTERNAL_H_
