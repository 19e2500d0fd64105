// The library package's own helpers beside tag_maker.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_TAG_MAKER_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_TAG_MAKER_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/catalogue/tag_maker.h"

namespace lumbra::store::sqlitedb {
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The tags of the names, in their order (a name given twice gives its tag
// twice): each name cleaned (cleanNameLogged "tag", 255; empty names skipped)
// and looked up without regard to ASCII letter case, or made with an id from
// NewID of now and created and updated at now (cut to milliseconds). *made
// is set when a tag was made. Runs inside the caller's transaction, so a
// rollback takes the new tags back. A failed insert: "tag <name>: %w".
core::Result<std::vector<NamedTag>> ensureTags(
    store::sqlitedb::Tx& tx, const std::vector<std::string>& names,
    core::Time now, bool* made);

// Gives every item every named tag, made when missing, with the source, the
// state and the confidence, in one change that rewrites the items' sidecars
// and keyword rows: a new link is inserted, an existing one takes the state
// and, unless it was accepted already, the source. Then announces the tags
// when one was made. No items do nothing; no names (or only blank ones)
// still rewrite and announce the items. Failures: "tag items".
core::Result<void> setItemTags(Library& lib, const core::Context& ctx,
                               const std::vector<std::string>& item_ids,
                               const std::vector<std::string>& names,
                               std::string_view source, std::string_view state,
                               double confidence);

// The automatic tags of the folders (each folder's auto_tags trimmed,
// without empty ones and repeats, in order; folders that cannot be read are
// skipped) given to the items with the source "rule", accepted, confidence
// 1 (setItemTags); no names or no items do nothing.
core::Result<void> applyAutoTags(Library& lib, const core::Context& ctx,
                                 const std::vector<std::string>& folder_ids,
                                 const std::vector<std::string>& item_ids);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_TAG_MAKER_INTERNAL_H_
