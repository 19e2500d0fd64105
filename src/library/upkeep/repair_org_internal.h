// The library package's own helpers of the repair: the rows of tags.json and
// folders.json handed to a rebuild's batch.
#ifndef LUMBRA_LIBRARY_UPKEEP_REPAIR_ORG_INTERNAL_H_
#define LUMBRA_LIBRARY_UPKEEP_REPAIR_ORG_INTERNAL_H_

#include <cstdint>
#include <set>
#include <string>

#include "core/json.h"
#include "library/sidecar/smart_text.h"

namespace lumbra::library {

// What one of the files gave: the ids inserted, and the entries listed.
struct OrgRebuild {
  std::set<std::string> ids;
  int64_t count = 0;
};

// Hands to add the inserts of the tag groups and then the tags of a parsed
// tags.json, in file order: a tag whose group is not among the groups gets
// none. Entries without an id, repeating one, or with a member of a wrong
// type are left out (logged). The ids are the tags'.
OrgRebuild rebuildTags(const core::Json& doc, const StatementSink& add);

// Hands to add the inserts of the folders and then the folder passwords of a
// parsed folders.json, in file order: a folder whose parent was not
// inserted before it becomes a top-level folder, a cover that is not among
// `items` is cleared; a password of a folder not inserted, or without a
// hash, is left out. count is the number of folder entries in the file.
OrgRebuild rebuildFolders(const core::Json& doc,
                          const std::set<std::string>& items,
                          const StatementSink& add);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_REPAIR_ORG_INTERNAL_H_
