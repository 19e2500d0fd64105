// The library package's own helpers beside import_items.h, for its files
// only: the defaults of an added item, the statements an import writes for
// an item's folders, tags and annotations, and the records of files staged
// beside an existing item's file.
#ifndef LUMBRA_LIBRARY_INGEST_IMPORT_ITEMS_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_IMPORT_ITEMS_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/timeutil.h"
#include "library/ingest/import_items.h"
#include "library/model/item.h"
#include "library/sidecar/sidecar.h"
#include "store/sqlitedb/args.h"

namespace lumbra::store::sqlitedb {
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The item as an import adds it: the name cleaned (at most 1000 characters)
// and, when nothing is left, the file name without its extension (the whole
// file name when that leaves nothing); AddedAt now when unset; UpdatedAt
// now; the rating held between 0 and 5; the thumbnail "pending"; not
// missing.
Item fillImported(Item item, core::Time now);

// The name cleaned (at most 1000 characters), else the file name without
// its extension, else the whole file name.
std::string importedName(std::string_view name, std::string_view file_name);

// The item's membership of the folder, added at now at the position (0:
// last, by the schema's trigger); nothing when it is there already.
store::sqlitedb::Statement membershipStmt(std::string_view item_id,
                                          std::string_view folder_id,
                                          core::Time now, double position);

// The tag accepted on the item with the source, confidence 1, created now:
// a suggested row becomes accepted and keeps its source; an accepted or a
// rejected row stays as it is.
store::sqlitedb::Statement acceptTagStmt(std::string_view item_id,
                                         std::string_view tag_id,
                                         std::string_view source,
                                         core::Time now);

// The tag source of an import: the one given, else kImportTagSource.
std::string importTagSource(std::string_view given);

// The annotation as an import stores it: a new id from now when it has
// none, created now when unset, updated at its creation time when unset.
Annotation stampAnnotation(Annotation a, core::Time now);

// Finds or makes the tags (ensureTags) and accepts each on the item
// (acceptTagStmt), inside the caller's transaction; *made is set when a tag
// was made.
core::Result<void> acceptTags(store::sqlitedb::Tx& tx, std::string_view item_id,
                              const std::vector<std::string>& names,
                              std::string_view source, core::Time now,
                              bool* made);

// Runs the statements in order inside the caller's transaction.
core::Result<void> runAll(store::sqlitedb::Tx& tx,
                          const std::vector<store::sqlitedb::Statement>& sts);

// The record of a file that PrepareImport staged beside the file of the
// existing item `id` under the relative name `rel`, kept while the process
// runs: the path of its change record (intents_internal.h), which the next
// open uses to remove the file unless a change took it in. takeStaged hands
// the path out once ("" when there is none).
void keepStaged(const Library& lib, std::string_view id, std::string_view rel,
                std::string intent);
std::string takeStaged(const Library& lib, std::string_view id,
                       std::string_view rel);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_IMPORT_ITEMS_INTERNAL_H_
