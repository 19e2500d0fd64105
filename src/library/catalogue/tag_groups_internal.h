// The library package's own helpers beside tag_groups.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_TAG_GROUPS_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_TAG_GROUPS_INTERNAL_H_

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
#include "library/catalogue/tag_groups.h"

namespace lumbra::library {

// The INSERT of one group row: the name cleaned (cleanNameLogged "tag group",
// 255), the creation time in Unix milliseconds.
store::sqlitedb::Statement insertTagGroup(const TagGroup& group);

core::Result<std::vector<TagGroup>> tagGroupsOn(store::sqlitedb::Conn& conn,
                                                const core::Context& ctx);

// MergeTags that leaves the links of the untouched items as they are; a
// merged tag still held by such an item stays.
core::Result<void> mergeTagsExcept(Library& lib, const core::Context& ctx,
                                   std::string_view target,
                                   const std::vector<std::string>& merged,
                                   const std::vector<std::string>& untouched);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_TAG_GROUPS_INTERNAL_H_
