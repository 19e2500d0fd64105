// The library package's own helpers beside highlights.h, for its files only:
// the row statement a repair also runs, the per-item counts shared with
// annotations, the transaction of a note write and the choice of the record
// that explains a search hit.
#ifndef LUMBRA_LIBRARY_DERIVED_HIGHLIGHTS_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_HIGHLIGHTS_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/derived/highlights.h"
#include "search/parse.h"
#include "store/sqlitedb/args.h"

namespace lumbra::store::sqlitedb {
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The upsert of one highlights row of the item (twelve arguments). A row
// with the same id that belongs to another item is left untouched, so a
// highlight never moves between items. Zero times are stored as 0.
store::sqlitedb::Statement highlightStmt(std::string_view id,
                                         const Highlight& highlight);

// The number of rows of table ("highlights" or "annotations") per item for
// the items; items without any are absent; no ids: no query. Failure: the
// table's name.
core::Result<std::map<std::string, int64_t>> countsBy(
    Library& lib, const core::Context& ctx, std::string_view table,
    const std::vector<std::string>& ids);

// Runs fn through the library's write funnel in one transaction of the
// writer connection; once it commits, the funnel rewrites the item.json of
// the item `id` and announces the item as "items". fn's error is returned as
// it is; a failure to begin or commit is labelled. An id that is no path
// element: "<label>: id %q: %w" (core::ErrInvalidRequest), nothing run.
core::Result<void> changeNotes(
    Library& lib, const core::Context& ctx, std::string_view id,
    std::string_view label,
    const std::function<core::Result<void>(store::sqlitedb::Tx&)>& fn);

// The item's row exists, read inside a transaction: else "item %s: %w"
// (core::ErrNotFound); failure: "item".
core::Result<void> itemExists(store::sqlitedb::Tx& tx, std::string_view id);

// The index of the text (each normalised here) that holds the most terms,
// the first of equals; -1 when none holds any.
int mostTerms(const std::vector<std::string>& texts,
              const std::vector<search::Term>& terms);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_HIGHLIGHTS_INTERNAL_H_
