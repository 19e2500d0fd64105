#include "search/index_load.h"

#include <limits>
#include <string>
#include <variant>

#include "search/stored_row.h"

namespace lumbra::search {
namespace {

// Adds every row of a result to the index; the segment id of the last one
// added goes to *last.
core::Result<void> appendRows(Index& index, const DBRows& rows, int dim,
                              int64_t* last) {
  for (const DBRow& row : rows) {
    auto stored = ReadStoredRow(row, dim);
    if (!stored) return core::Fail(stored.error());
    index.AppendStored(*stored);
    *last = stored->Seg;
  }
  return {};
}

}  // namespace

core::Result<int64_t> scalar(const core::Context& ctx, DB& db,
                             std::string_view query,
                             const store::sqlitedb::Args& args) {
  auto rows = db.Rows(ctx, query, args);
  if (!rows) return core::Fail(rows.error());
  if (rows->empty() || rows->front().empty()) return int64_t{0};
  const int64_t* v = std::get_if<int64_t>(&rows->front().front().data());
  return v ? *v : int64_t{0};
}

core::Result<Index> LoadIndexWhere(const core::Context& ctx, DB& db, int dim,
                                   int page, std::string_view where,
                                   const store::sqlitedb::Args& args) {
  std::string cond = "vec256 IS NOT NULL";
  if (!where.empty()) {
    cond += " AND ";
    cond += where;
  }
  auto n = scalar(ctx, db, "SELECT count(*) FROM segments WHERE " + cond, args);
  if (!n) return core::Fail(n.error());
  size_t count = *n > 0 ? static_cast<size_t>(*n) : 0;
  Index index = NewIndex(dim, Storage::kInt8, count + count / 32 + 256);
  std::string query = "SELECT " + std::string(kStoredRowColumns) +
                      " FROM segments WHERE " + cond;
  int64_t last = std::numeric_limits<int64_t>::min();
  if (page <= 0) {
    auto rows = db.Rows(ctx, query + " ORDER BY id", args);
    if (!rows) return core::Fail(rows.error());
    if (auto r = appendRows(index, *rows, dim, &last); !r) {
      return core::Fail(r.error());
    }
    return index;
  }
  query += " AND id > ? ORDER BY id LIMIT " + std::to_string(page);
  for (;;) {
    store::sqlitedb::Args page_args = args;
    page_args.emplace_back(last);
    auto rows = db.Rows(ctx, query, page_args);
    if (!rows) return core::Fail(rows.error());
    if (rows->empty()) return index;
    if (auto r = appendRows(index, *rows, dim, &last); !r) {
      return core::Fail(r.error());
    }
  }
}

}  // namespace lumbra::search
