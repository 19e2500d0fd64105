// The library package's own helpers beside query.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_QUERY_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_QUERY_INTERNAL_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/model/item.h"
#include "library/model/kinds.h"
#include "rules/rule.h"
#include "store/sqlitedb/args.h"
#include "library/catalogue/query.h"

namespace lumbra::library {

// The sort names with their expressions: "added", "name", "size", "rating",
// "modified", "updated", "random", "dimensions", "duration", "created",
// "manual". "manual" orders by the position in one folder, and elsewhere like
// "added".
std::span<const SortColumn> sortColumns();

// The expression of a sort name; nullopt for a name not in sortColumns.
std::optional<std::string_view> sortColumn(std::string_view name);

// The statement Items runs: the item columns "FROM items", where, order and,
// when Limit or Offset is above 0, " LIMIT ? OFFSET ?".
store::sqlitedb::Statement itemsStatement(const Query& q);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_QUERY_INTERNAL_H_
