// The library package's own helpers beside trash.h, for its files only.
#ifndef LUMBRA_LIBRARY_UPKEEP_TRASH_INTERNAL_H_
#define LUMBRA_LIBRARY_UPKEEP_TRASH_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "library/upkeep/trash.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

// The name an item folder takes inside items/ while a purge removes it: "."
// + id + ".purged.tmp". Should the removal fail, the folder is a leftover
// (Leftover) that the sweep takes later, and no repair reads it back.
std::string purgedName(std::string_view id);

// Purges the items matching the condition on the items table (its
// parameters in args): under the library's mutex records that their
// sidecars are to be redone, deletes their rows in one transaction and
// repairs the stacks they belonged to; then renames each item folder to
// purgedName and removes it with the item's thumbnails, and announces the
// purged ids as "items". Folders that remain give "library: could not
// remove the folders of %d deleted items (%s…): %w" (core::ErrBusy); the
// next open or Resync tries again to remove those still under their own
// name. Database failures are labelled "purge".
PurgeResult purge(Library& lib, const core::Context& ctx,
                  const std::string& cond, const store::sqlitedb::Args& args);

// Repairs the given stacks after members left: a stack of fewer than two
// live members is dissolved, the others renumbered 0, 1, ... in their order.
// Runs on the writer inside a change; gives the ids whose rows changed.
core::Result<std::vector<std::string>> repairStacks(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& stacks);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_TRASH_INTERNAL_H_
