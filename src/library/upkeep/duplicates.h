// Exact duplicates: the items whose files hold the same bytes (the same
// content hash), the proposal of which one to keep, and the merge of a group
// into the item kept. Also the replacement of an item's file that keeps the
// former file as a version, and the read of items by row id.
//
// The package's own helpers of the same subject are in duplicates_internal.h.
#ifndef LUMBRA_LIBRARY_UPKEEP_DUPLICATES_H_
#define LUMBRA_LIBRARY_UPKEEP_DUPLICATES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"
#include "library/model/version.h"

namespace lumbra::library {

class Library;

// Why the first item of a group is proposed to keep.
using KeepReason = std::string;
inline constexpr std::string_view kKeepOldest = "oldest";
inline constexpr std::string_view kKeepResolution = "resolution";
inline constexpr std::string_view kKeepLarger = "larger";
inline constexpr std::string_view kKeepEarlier = "earlier";

// Items that are the same thing twice or more, the one to keep first.
struct DupGroup {
  std::vector<Item> Items;
  // The bytes given back when all but the first are removed: the sizes of
  // the other managed items (linked files count nothing).
  int64_t Saving = 0;
  bool SamePicture = false;  // set only for groups of alike pictures
  KeepReason Keep;

  // Sorts Items stably by larger pixel area, larger size, earlier addition,
  // smaller row id, and sets Keep from the first two: "resolution" when the
  // second has fewer pixels, else "larger" when it is smaller, else
  // "earlier". A group of fewer than two items is left alone.
  void SuggestKeep();
};

// The groups of live items (out of the Trash) sharing a non-empty content
// hash, each ordered by addition then row id, Keep "oldest", sorted by
// Saving, largest first (stable: equal savings keep their hashes' order).
// Failure: "duplicates: %w".
core::Result<std::vector<DupGroup>> ExactDuplicates(const Library& lib,
                                                    const core::Context& ctx);

// Merges the others into the item kept: their folders, accepted tags, the
// highest rating, the first source address (when the kept one has none) and
// their distinct trimmed notes (joined by line feeds after the kept one's)
// go to the kept item, then the others go to the Trash. The kept id among
// the others is ignored; no others left: nothing is read or changed. Each
// step writes through its own operation; a failure stops there and is
// returned, the steps done staying done (the others are trashed last).
core::Result<void> MergeItems(Library& lib, const core::Context& ctx,
                              std::string_view keep,
                              const std::vector<std::string>& others);

// Makes an independent managed copy of the item (also of a linked one): its
// file brought in again under the name given (empty: the item's), with its
// source, note, folders and accepted tags, then its rating, its custom cover
// and a Live Photo's motion file. Errors: "duplicate %s: its file is not
// where it was" for an item flagged missing, then those of each step (the
// steps done stay done).
core::Result<Item> Duplicate(Library& lib, const core::Context& ctx,
                             std::string_view id, std::string_view name);

// Adds the file at path as a version "replaced" of the item and makes it the
// item's file, the former file kept as a version. Returns the new version;
// when it cannot be made the item's file that failure is returned and the
// version stays among the item's versions.
core::Result<Version> ReplaceKeeping(Library& lib, const core::Context& ctx,
                                     std::string_view id,
                                     std::string_view path);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_DUPLICATES_H_
