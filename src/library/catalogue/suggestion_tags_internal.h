// The library package's own helpers beside suggestion_tags.h, for its files
// only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_SUGGESTION_TAGS_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_SUGGESTION_TAGS_INTERNAL_H_

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/library.h"
#include "store/sqlitedb/conn.h"
#include "library/catalogue/suggestion_tags.h"

namespace lumbra::library {

// Deletes the suggestion-made tags among tag_ids (all tags for nullopt; an
// empty list does nothing) that are not coloured, starred or grouped and
// that no item holds accepted or suggested, turning their rejected links
// into declined names. A probe on the reader connection decides whether the
// locked write runs at all; the write announces the items as "suggestions"
// and rewrites tags.json. Failures: "prune tags".
core::Result<void> pruneTagsAmong(
    Library& lib, const core::Context& ctx,
    const std::optional<std::vector<std::string>>& tag_ids);

core::Result<std::set<std::string>> declinedTagsOn(store::sqlitedb::Conn& conn,
                                                   const core::Context& ctx,
                                                   std::string_view item_id);

// The key a declined name is compared by: cleaned (255 characters) and
// lower-cased beyond ASCII, so Éclair and éclair share a key.
std::string declinedKey(std::string_view name);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_SUGGESTION_TAGS_INTERNAL_H_
