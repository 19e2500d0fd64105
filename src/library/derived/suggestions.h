// Folder and field suggestions: what the AI pipeline proposes for an item
// besides tags, waiting for the user's decision. A folder suggestion names a
// folder the item could belong to, with the score it was found with; a
// field suggestion a value for the item's "title", "filename", "new_tag" (a
// tag by name, one row per tag) or "summary" (which becomes the item's
// caption once accepted). A suggestion starts "suggested", is replaced by the
// next run while still pending, and once "accepted" or "rejected" is never
// proposed again. Suggestions are derived data: no sidecar holds them.
//
// Each change publishes ContentChanged "suggestions" with the item's id
// after it succeeded; only the lists of live, unarchived items are read.
#ifndef LUMBRA_LIBRARY_DERIVED_SUGGESTIONS_H_
#define LUMBRA_LIBRARY_DERIVED_SUGGESTIONS_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/library.h"

namespace lumbra::library {

struct FolderSuggestion {
  std::string Item;    // item id
  std::string Folder;  // folder id
  double Score = 0;
  std::string State;  // "suggested", "accepted", "rejected"
  core::Time At{};

  bool operator==(const FolderSuggestion&) const = default;
};

struct FieldSuggestion {
  std::string Item;
  std::string Field;  // "title", "filename", "new_tag", "summary"
  std::string Value;
  std::string ModelFP;
  std::string State;
  core::Time At{};

  bool operator==(const FieldSuggestion&) const = default;
};

// Replaces the item's pending folder suggestions by the folders of the map
// with their scores, in one transaction: a folder that does not exist, one
// the item is in and one decided before are left out. An empty map only
// clears the pending ones. Failures: "folder suggestions".
core::Result<void> SuggestFolders(Library& lib, const core::Context& ctx,
                                  std::string_view item_id,
                                  const std::map<std::string, double>& scores);

// The folder suggestions of the item (all items for ""), in the state (all
// for ""), newest first, then by score descending. Failures: "folder
// suggestions".
core::Result<std::vector<FolderSuggestion>> FolderSuggestions(
    const Library& lib, const core::Context& ctx, std::string_view item_id,
    std::string_view state);

// Decides one folder suggestion, whatever its state was. A state other than
// "accepted" or "rejected": "folder suggestion state %q: %w"
// (core::ErrInvalidRequest), nothing written; no such suggestion: "folder
// suggestion %s for %s: %w" (folder, item; core::ErrNotFound). Accepted, the
// item goes into the folder by AddToFolder (its auto tags and its own
// events), and no "suggestions" is published. Failures: "folder
// suggestion".
core::Result<void> SetFolderSuggestionState(Library& lib,
                                            const core::Context& ctx,
                                            std::string_view item_id,
                                            std::string_view folder_id,
                                            std::string_view state);

// Replaces, for each field among the suggestions, the item's pending values
// of that field by the given non-empty values (only Field, Value and ModelFP
// are read); a value decided before keeps its decision, and an empty value
// only clears its field. No suggestions do nothing. Failures: "field
// suggestions".
core::Result<void> SuggestFields(Library& lib, const core::Context& ctx,
                                 std::string_view item_id,
                                 const std::vector<FieldSuggestion>& fields);

// The field suggestions restricted by each non-empty argument, newest
// first. Failures: "field suggestions".
core::Result<std::vector<FieldSuggestion>> FieldSuggestions(
    const Library& lib, const core::Context& ctx, std::string_view item_id,
    std::string_view field, std::string_view state);

// Sets the state of one field suggestion, whatever it was; the value is not
// applied to the item (Decide does that). A state the schema refuses is an
// invalid request; no such suggestion: "%s suggestion %q for %s: %w" (field,
// value, item; core::ErrNotFound). Failures: "field suggestion".
core::Result<void> SetFieldSuggestionState(
    Library& lib, const core::Context& ctx, std::string_view item_id,
    std::string_view field, std::string_view value, std::string_view state);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_SUGGESTIONS_H_
