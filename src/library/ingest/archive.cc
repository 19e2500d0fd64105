#include "library/ingest/archive.h"

#include "library/library_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

core::Result<std::set<std::string>> ArchivedIn(
    const Library& lib, const core::Context& ctx,
    const std::vector<std::string>& ids) {
  std::set<std::string> out;
  const std::string sql =
      "SELECT id FROM items WHERE archived_at > 0 AND id IN " +
      std::string(kJSONEach);
  for (const std::vector<std::string>& chunk : chunks(ids)) {
    auto r = internal::Reader(lib, ctx).QueryEach(
        ctx, sql, {sqlitedb::Value(jsonList(chunk))},
        [&](const sqlitedb::Row& row) {
          out.insert(row.Text(0));
          return core::Result<void>();
        });
    if (!r) return core::Fail(sqlitedb::Wrap("archived", r.error()));
  }
  return out;
}

}  // namespace lumbra::library
