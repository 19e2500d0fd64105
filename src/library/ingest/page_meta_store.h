// The page metadata of an item saved from the web, stored as "source.json"
// in the item's attachments folder, and the caption a page's description
// gives an item that has none.
#ifndef LUMBRA_LIBRARY_INGEST_PAGE_META_STORE_H_
#define LUMBRA_LIBRARY_INGEST_PAGE_META_STORE_H_

#include <optional>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/catalogue/page_meta.h"

namespace lumbra::library {

class Library;

// The attachment that holds an item's page metadata.
inline constexpr std::string_view kPageMetaFile = "source.json";

// The most bytes of "source.json" read.
inline constexpr int64_t kPageMetaLimit = 1 << 20;

// Stores the cleaned record (Saved now when unset) as the item's
// "source.json", written whole. Then, when the cleaned description is not
// empty, the item has no caption and its trimmed note differs from the
// trimmed description, the description becomes its caption (SetText). The
// errors of the write, the caption read and SetText are returned as they
// are; "source.json" stays written after a later failure.
core::Result<void> SetPageMeta(Library& lib, const core::Context& ctx,
                               std::string_view id, const PageMeta& meta);

// The item's stored record as written; nullopt when there is none, it is
// larger than kPageMetaLimit or it is no JSON object. Never fails.
std::optional<PageMeta> PageMetaOf(const Library& lib, std::string_view id);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_PAGE_META_STORE_H_
