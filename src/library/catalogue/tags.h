// The tags of a library and the tags of its items: looking a tag up by name,
// creating, changing and deleting tags, tagging and untagging items,
// suggestions and their states. Every tag on an item records who put it
// there (its source: "user", "ai", "vision", "import", "rule", "meta") and
// whether the item has it (its state: "accepted", "suggested", "rejected").
// Writers run through the library's write funnel; readers use rd.
#ifndef LUMBRA_LIBRARY_CATALOGUE_TAGS_H_
#define LUMBRA_LIBRARY_CATALOGUE_TAGS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/library.h"
#include "library/catalogue/listing.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {

// A tag as one item holds it.
struct ItemTag {
  library::Tag Tag;
  std::string Source;  // "user", "ai", "vision", "import", "rule", "meta"
  std::string State;   // "accepted", "suggested", "rejected"
  double Confidence = 1;
  core::Time AddedAt{};  // the link's created_at

  bool operator==(const ItemTag&) const = default;
};

// One proposed tag, the input of Suggest.
struct Suggestion {
  std::string Name;
  std::string Source;
  double Confidence = 0;
  std::string GlossEN;  // stored only on a tag the suggestion makes
};

// The fields of UpdateTag; the absent ones stay.
struct TagPatch {
  std::optional<std::string> Name;
  std::optional<std::string> GlossEN;
  std::optional<std::string> Color;
  std::optional<bool> Starred;
  std::optional<std::string> GroupID;  // empty: no group
};

// The nine tags columns in the order scanTag reads them.
inline constexpr std::string_view kTagColumns =
    "id, name, pinyin, gloss_en, color, starred, group_id, created_at, "
    "updated_at";

// The tag of the name (cleaned; ASCII letters match in either case). No
// tag: "tag %q: %w" (core::ErrNotFound); failures "tag <name>".
core::Result<Tag> TagByName(const Library& lib, const core::Context& ctx,
                            std::string_view name);

// Inserts a tag with the record's name, gloss, colour, star and group, a new
// id and now as its times; rewrites tags.json and announces "tags". An
// empty name: "tag: empty name: %w" (core::ErrInvalidRequest); a taken name
// core::ErrAlreadyExists.
core::Result<Tag> CreateTag(Library& lib, const core::Context& ctx,
                            const Tag& tag);

// Changes the given fields and updated_at; a rename recomputes the pinyin
// and, in the same transaction, refreshes the keyword rows of the items
// holding the tag accepted. An empty patch does nothing. Rewrites tags.json
// and announces "tags".
core::Result<void> UpdateTag(Library& lib, const core::Context& ctx,
                             std::string_view id, const TagPatch& patch);

// Deletes the tag and every item's link of it; those items' sidecars are
// rewritten and announced as "items" besides "tags".
core::Result<void> DeleteTag(Library& lib, const core::Context& ctx,
                             std::string_view id);

// Gives every item every named tag, accepted with confidence 1; missing
// tags are made and then announced as "tags" with Made.
core::Result<void> TagItems(Library& lib, const core::Context& ctx,
                            const std::vector<std::string>& item_ids,
                            const std::vector<std::string>& names,
                            std::string_view source);

// Stores suggested tags on one item, skipping the item's declined names. A
// new link is inserted; an existing suggested link keeps the larger
// confidence; accepted and rejected links stay. A tag made here is listed
// as suggestion-made and takes the suggestion's gloss. Announces the item as
// "suggestions", then "tags" with Made when a tag was made.
core::Result<void> Suggest(Library& lib, const core::Context& ctx,
                           std::string_view item_id,
                           const std::vector<Suggestion>& suggestions);

// Sets the state of one existing link; no link: "tag %s on item %s: %w"
// (core::ErrNotFound). After a rejection that reached the database, even
// when a sidecar then failed, the tag is pruned when nothing suggests it
// any more.
core::Result<void> SetTagState(Library& lib, const core::Context& ctx,
                               std::string_view item_id,
                               std::string_view tag_id, std::string_view state);

// Removes every named tag from every named item in any state, then prunes
// those tags (also when only a sidecar failed). All item ids are rewritten
// and announced.
core::Result<void> UntagItems(Library& lib, const core::Context& ctx,
                              const std::vector<std::string>& item_ids,
                              const std::vector<std::string>& tag_ids);

// The item's tags: accepted first, then rejected, then suggested, each by
// name ignoring ASCII case. Failures: "item tags".
core::Result<std::vector<ItemTag>> ItemTags(const Library& lib,
                                            const core::Context& ctx,
                                            std::string_view item_id);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_TAGS_H_
