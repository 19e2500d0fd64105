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

// Prunes over all tags (pruneTags without a list).
core::Result<void> PruneTags(Library& lib, const core::Context& ctx);

// Deletes the suggestion-made tags among tag_ids (all tags for nullopt; an
// empty list does nothing) that are not coloured, starred or grouped and
// that no item holds accepted or suggested, turning their rejected links
// into declined names. A probe on the reader connection decides whether the
// locked write runs at all; the write announces the items as "suggestions"
// and rewrites tags.json. Failures: "prune tags".
core::Result<void> pruneTags(
    Library& lib, const core::Context& ctx,
    const std::optional<std::vector<std::string>>& tag_ids);

// The declined keys of the item. Failures: "declined tags".
core::Result<std::set<std::string>> DeclinedTags(const Library& lib,
                                                 const core::Context& ctx,
                                                 std::string_view item_id);
core::Result<std::set<std::string>> declinedTags(store::sqlitedb::Conn& conn,
                                                 const core::Context& ctx,
                                                 std::string_view item_id);

// The key a declined name is compared by: cleaned (255 characters) and
// lower-cased beyond ASCII, so Éclair and éclair share a key.
std::string declinedKey(std::string_view name);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_SUGGESTION_TAGS_H_
