// The library package's own helpers beside smart_text.h, for its files only.
#ifndef LUMBRA_LIBRARY_SIDECAR_SMART_TEXT_INTERNAL_H_
#define LUMBRA_LIBRARY_SIDECAR_SMART_TEXT_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "store/sqlitedb/args.h"
#include "library/sidecar/smart_text.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The text of smart-folders.json as conn holds it: {"version": 1,
// "smartFolders": every smart folder in listing order (an empty list
// included), "savedFilters": every saved filter by position, then id, left
// out when none}. Rules that are no JSON, or nest deeper than
// rules::kMaxJSONDepth, are written as {}. A failing read
// gives its error ("smart folders", "saved filters").
core::Result<std::string> smartFoldersText(store::sqlitedb::Conn& conn,
                                           const core::Context& ctx);

// Queues the restore of smart_folders and saved_filters from the
// smart-folders.json of the library folder `dir` and returns the number of
// smart folders in the file. A missing file restores nothing; one that cannot
// be read or parsed fails with "library: smart-folders.json: %w". Smart folders
// in file order, each written as a creation writes it with the positions and
// times of the file; a parent that is not an entry restored earlier is cleared;
// entries without an id, repeating an id or without any time are skipped, a
// missing one of the two times is taken from the other, and rules nested deeper
// than rules::kMaxJSONDepth are restored as {}. Saved filters are inserted
// unless their id is taken or they have no creation time.
core::Result<int64_t> rebuildSmartFolders(std::string_view dir,
                                          const StatementSink& add);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_SIDECAR_SMART_TEXT_INTERNAL_H_
