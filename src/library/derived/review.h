// The review of suggestions: what waits for the user (tag suggestions, and
// the folder and field suggestions of suggestions.h), the items with
// anything pending, one operation that applies a batch of decisions with
// everything an accepted suggestion writes, and the AI pipeline's family of
// withdrawals of tag suggestions it no longer stands by.
//
// Only live, unarchived items count as pending.
#ifndef LUMBRA_LIBRARY_DERIVED_REVIEW_H_
#define LUMBRA_LIBRARY_DERIVED_REVIEW_H_

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/catalogue/listing.h"
#include "library/derived/suggestions.h"
#include "library/library.h"

namespace lumbra::library {

// A tag suggested for an item and not yet decided.
struct PendingTag {
  std::string Item;
  library::Tag Tag;
  std::string Source;  // "user", "ai", "vision", "import", "rule", "meta"
  double Confidence = 0;
  core::Time At{};  // when it was suggested

  bool operator==(const PendingTag&) const = default;
};

// Everything pending for some items.
struct Pending {
  std::vector<PendingTag> Tags;
  std::vector<FolderSuggestion> Folders;
  std::vector<FieldSuggestion> Fields;
};

// One decision of the review.
struct Decision {
  std::string Item;
  std::string What;     // "tag", "folder" or "field"
  std::string Key;      // the tag id, the folder id, or the field name
  std::string Value;    // a field's suggested value
  std::string State;    // "accepted" or "rejected"
  std::string GlossEN;  // for an accepted "new_tag": its English gloss

  bool operator==(const Decision&) const = default;
};

// The pending tag suggestions, newest first, then by confidence. Failures:
// "pending tags".
core::Result<std::vector<PendingTag>> PendingTags(const Library& lib,
                                                  const core::Context& ctx);

// How many items have anything pending: a tag, folder or field suggestion,
// where a "title" or "filename" equal to the item's name (in any letter
// case) does not count. Failures: "pending items".
core::Result<int64_t> PendingItems(const Library& lib,
                                   const core::Context& ctx);

// The ids of those items. Failures: "pending items".
core::Result<std::set<std::string>> PendingItemIDs(const Library& lib,
                                                   const core::Context& ctx);

// Everything pending for the items (a name the item already has included);
// no ids give nothing without a query. The first failing read ends the call.
core::Result<Pending> PendingOf(const Library& lib, const core::Context& ctx,
                                const std::vector<std::string>& ids);

// Applies the decisions in order, in one transaction with the keyword rows
// of the items they name, whose sidecars are then rewritten and announced as
// "items"; then announces "suggestions" and prunes the tags of rejected tag
// suggestions that nothing uses any more. Every decision is checked first: a
// state other than "accepted" or "rejected" fails with "decision %q: %w",
// a What other than "tag", "folder" or "field" with "decision about %q: %w"
// (both core::ErrInvalidRequest), and nothing is written. Only suggestions
// still pending change; a decision about one that is not is no error and
// writes nothing. Accepting:
//   - a folder puts the item into it (without its auto tags);
//   - a "title" or "filename" renames the item (the file on disk keeps its
//     name) and rejects its other pending names;
//   - a "new_tag" gives the item the tag of that name, made when missing
//     (and given the gloss where it has none), accepted;
//   - a "summary" makes it the item's caption, with its keyword row, and
//     rejects the item's other pending summaries.
// No decisions do nothing. Failures: "decide".
core::Result<void> Decide(Library& lib, const core::Context& ctx,
                          const std::vector<Decision>& decisions);

// Deletes the item's pending tag suggestions from the source; when one was
// deleted, its sidecar is rewritten and "suggestions" is announced for it.
// Failures: "suggestions".
core::Result<void> ClearSuggestions(Library& lib, const core::Context& ctx,
                                    std::string_view item_id,
                                    std::string_view source);

// The same for those whose confidence is below the bound.
core::Result<void> DropSuggestions(Library& lib, const core::Context& ctx,
                                   std::string_view item_id,
                                   std::string_view source, double below);

// Deletes the item's pending suggestions of the tags from the source, in one
// transaction, and announces the item; no tags do nothing.
core::Result<void> DropTagSuggestions(Library& lib, const core::Context& ctx,
                                      std::string_view item_id,
                                      std::string_view source,
                                      const std::vector<std::string>& tag_ids);

// Deletes every pending tag suggestion from the source and announces the
// items that had one (nothing is written when none had), then forgets every
// run of the AI task so that the pipeline runs it again. Failures:
// "suggestions", "forget ai runs".
core::Result<void> DropSourceSuggestions(Library& lib, const core::Context& ctx,
                                         std::string_view source,
                                         std::string_view task);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_REVIEW_H_
