// The library package's own helpers beside search.h, for its files only.
#ifndef LUMBRA_LIBRARY_DERIVED_SEARCH_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_SEARCH_INTERNAL_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/catalogue/query.h"
#include "search/db.h"
#include "search/filter.h"
#include "search/index.h"
#include "search/item_rows.h"
#include "search/stats.h"

namespace lumbra::library {

class Library;

// The coarse index a search scans, with the rows of each item and the fine
// score sample; they stay unchanged while a search holds them.
struct SearchVectors {
  std::shared_ptr<const search::Index> Index;
  std::shared_ptr<const search::ItemRows> Rows;
  std::shared_ptr<const search::Sample> Sample;  // null when there is none
};

// The library's vector snapshot for a search (vectorIndex, brought up to
// date first), or nothing when it has none.
core::Result<std::optional<SearchVectors>> searchIndex(
    Library& lib, const core::Context& ctx);

// The conditions of a search text's filter words, each a condition over the
// items table, joined by " AND ", with their arguments in order; empty when
// the filter sets none. Times count from now.
store::sqlitedb::Statement filterConditions(const search::Filter& filter,
                                            core::Time now);

// The scope of a search as the engine's restriction.
struct SearchScope {
  search::Restrict Restrict;  // "SELECT rid FROM items" and the condition
  ArchiveScope Archived = ArchiveExclude;  // the archive scope resolved
  // No condition but the live-state one: the engine may get the excluded
  // row ids instead of the allowed ones.
  bool AllLive = false;
};

// The restriction of a search in `scope`, with the request's archive scope
// and the text's filter, at the time now.
SearchScope scopeSQL(const Query& scope, ArchiveScope requested,
                     const search::Filter& filter, core::Time now);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_SEARCH_INTERNAL_H_
