// Tags made only for suggestions, and the names an item declined. A tag that
// Suggest made stays listed in suggestion_tags until an item takes it or the
// user edits it; while listed, a tag that nothing suggests or has any more
// is deleted by the next pruning, and each of its rejections is remembered
// as a declined name of its item, so that the name is not proposed to that
// item again.
#ifndef LUMBRA_LIBRARY_CATALOGUE_SUGGESTION_TAGS_H_
#define LUMBRA_LIBRARY_CATALOGUE_SUGGESTION_TAGS_H_

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/library.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {

// Prunes over all tags (pruneTagsAmong without a list).
core::Result<void> PruneTags(Library& lib, const core::Context& ctx);

// The declined keys of the item. Failures: "declined tags".
core::Result<std::set<std::string>> DeclinedTags(const Library& lib,
                                                 const core::Context& ctx,
                                                 std::string_view item_id);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_SUGGESTION_TAGS_H_
