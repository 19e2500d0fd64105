// Named, coloured groups of tags, and the merging of several tags into one.
// A tag belongs to at most one group; deleting a group leaves its tags
// ungrouped. Every write rewrites tags.json and announces "tags".
#ifndef LUMBRA_LIBRARY_CATALOGUE_TAG_GROUPS_H_
#define LUMBRA_LIBRARY_CATALOGUE_TAG_GROUPS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/library.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {

struct TagGroup {
  std::string ID;
  std::string Name;   // cleaned, at most 255 characters; case matters
  std::string Color;  // empty for none
  int64_t Position = 0;
  core::Time CreatedAt{};

  bool operator==(const TagGroup&) const = default;
};

// All groups by position, then id. Failures: "tag groups".
core::Result<std::vector<TagGroup>> TagGroups(const Library& lib,
                                              const core::Context& ctx);

// A new group placed after all others. An empty name: "tag group: empty
// name: %w" (core::ErrInvalidRequest); a taken name core::ErrAlreadyExists.
core::Result<TagGroup> CreateTagGroup(Library& lib, const core::Context& ctx,
                                      std::string_view name,
                                      std::string_view color);

// Renames and/or recolours a group; with neither nothing happens. Unknown
// id: core::ErrNotFound.
core::Result<void> UpdateTagGroup(Library& lib, const core::Context& ctx,
                                  std::string_view id,
                                  const std::optional<std::string>& name,
                                  const std::optional<std::string>& color);

// Deletes a group; its tags stay, without a group.
core::Result<void> DeleteTagGroup(Library& lib, const core::Context& ctx,
                                  std::string_view id);

// Moves every item's link of the merged tags onto the target (an item keeps
// its best link: accepted over suggested over rejected, then the earliest)
// and deletes the merged tags. Merging nothing or a tag into itself does
// nothing. Failures: "merge tags".
core::Result<void> MergeTags(Library& lib, const core::Context& ctx,
                             std::string_view target,
                             const std::vector<std::string>& merged);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_TAG_GROUPS_H_
