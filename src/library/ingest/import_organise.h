// The organisation an import brings along: the folder tree of the outside
// library with the mappings of its folders, tags put into a tag group, and
// starred tags. Each is one change that rewrites folders.json or tags.json.
#ifndef LUMBRA_LIBRARY_INGEST_IMPORT_ORGANISE_H_
#define LUMBRA_LIBRARY_INGEST_IMPORT_ORGANISE_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/import_map.h"

namespace lumbra::library {

class Library;

// Adds the folders in the given order, with the mappings of the source, in
// one transaction; parents must come before their children. A parent that
// is neither a folder of the library nor one added earlier in the call is
// cleared (the folder goes to the top level); the folders of one parent take
// consecutive positions from the parent's next free one; a name that cleans
// to nothing becomes "—"; an empty id gets a new one, a zero creation time
// now; the cover is cleared. Nothing for no folders and no mappings.
// Failures: "import folders".
core::Result<void> AddImportedFolders(Library& lib, const core::Context& ctx,
                                      std::string_view source_id,
                                      const std::vector<Folder>& folders,
                                      const std::vector<ImportMapping>& mappings);

// Puts the named tags, made when missing, into the tag group; with
// only_ungrouped, a tag that is in a group already stays there. Failures:
// "group tags".
core::Result<void> GroupTags(Library& lib, const core::Context& ctx,
                             std::string_view group_id,
                             const std::vector<std::string>& names,
                             bool only_ungrouped);

// Stars the named tags, made when missing; or unstars the tags of exactly
// those names (cleaned), making none. Nothing for no names. Failures: "star
// tags".
core::Result<void> StarTags(Library& lib, const core::Context& ctx,
                            const std::vector<std::string>& names, bool star);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_IMPORT_ORGANISE_H_
