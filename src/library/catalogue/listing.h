// The cached listings of an open library: all tags with their counts, all
// folders with their counts, the five counts of the views and the lock index
// of folder passwords (access.h). Each is read
// again only when the listing generation, which database triggers move on
// every write that could change them, has moved since it was read.
#ifndef LUMBRA_LIBRARY_CATALOGUE_LISTING_H_
#define LUMBRA_LIBRARY_CATALOGUE_LISTING_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/catalogue/folders.h"
#include "library/library.h"

namespace lumbra::library {

// One tags row, the record of tags.json, with the fields the listing fills.
struct Tag {
  std::string ID;
  std::string Name;  // cleaned, at most 255 characters
  std::string Pinyin;
  std::string GlossEN;
  std::string Color;
  bool Starred = false;
  std::string GroupID;  // empty for none
  core::Time CreatedAt{};
  core::Time UpdatedAt{};
  // Filled by the listing only: items holding it accepted, out of the Trash
  // and not archived.
  int64_t Count = 0;
  // No item holds it accepted, and some item holds it otherwise or it is a
  // suggestion-made tag.
  bool OnlySuggested = false;
  // Some item holds it, and every link is a non-accepted one from "meta".
  bool FileInfoOnly = false;
  // It is listed in suggestion_tags.
  bool Suggestion = false;

  bool operator==(const Tag&) const = default;
};

// The counts of the library's views.
struct Counts {
  int64_t All = 0;            // not in the Trash, not archived
  int64_t Uncategorized = 0;  // the same, in no folder
  int64_t Untagged = 0;       // the same, without an accepted tag
  int64_t Trash = 0;          // in the Trash
  int64_t Archived = 0;       // archived, not in the Trash

  bool operator==(const Counts&) const = default;
};

// All tags with their derived fields, by name ignoring case, then id; a new
// list each call.
core::Result<std::vector<Tag>> Tags(const Library& lib,
                                    const core::Context& ctx);
// All folders reachable from the top level with their counts, in tree order
// (parents before children, siblings by position, then id); a new list.
core::Result<std::vector<Folder>> Folders(const Library& lib,
                                          const core::Context& ctx);
// The counts of the views.
core::Result<Counts> ViewCounts(const Library& lib, const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_LISTING_H_
