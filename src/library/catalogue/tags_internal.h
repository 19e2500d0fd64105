// The library package's own helpers beside tags.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_TAGS_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_TAGS_INTERNAL_H_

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
#include "library/catalogue/tags.h"

namespace lumbra::library {

// A row of the nine tag columns as a Tag; the name is cleaned again.
Tag scanTag(const store::sqlitedb::Row& row);

// The INSERT of one tag row: the name cleaned (cleanNameLogged "tag", 255), the
// pinyin computed from it when the record has none, an empty group as NULL,
// the times in Unix milliseconds.
store::sqlitedb::Statement insertTag(const Tag& tag);

core::Result<Tag> tagByNameOn(store::sqlitedb::Conn& conn,
                              const core::Context& ctx, std::string_view name);

core::Result<std::vector<ItemTag>> itemTagsOn(store::sqlitedb::Conn& conn,
                                              const core::Context& ctx,
                                              std::string_view item_id);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_TAGS_INTERNAL_H_
