// How this package reads a library database: one query operation that the
// library's read connection implements.
#ifndef LUMBRA_SEARCH_DB_H_
#define LUMBRA_SEARCH_DB_H_

#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "store/sqlitedb/value.h"

namespace lumbra::search {

// One result row: integers as 64-bit integers, blobs as bytes, NULL as an
// empty value.
using DBRow = std::vector<store::sqlitedb::Value>;

class DB {
 public:
  virtual ~DB() = default;
  // Runs the query with its positional arguments and returns every row.
  virtual core::Result<std::vector<DBRow>> Rows(
      const core::Context& ctx, std::string_view query,
      const store::sqlitedb::Args& args) = 0;
};

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_DB_H_
