#include "search/db.h"

#include <utility>

#include "store/sqlitedb/conn.h"

namespace lumbra::search {

core::Result<DBRows> ConnDB::Rows(const core::Context& ctx,
                                  std::string_view sql,
                                  const store::sqlitedb::Args& args) {
  auto rows = conn_.Query(ctx, sql, args);
  if (!rows) return core::Fail(rows.error());
  return std::move(rows->rows);
}

}  // namespace lumbra::search
