#include "search/fine.h"

#include <string_view>
#include <unordered_map>
#include <variant>

#include "core/format.h"
#include "search/vecbytes.h"

namespace lumbra::search {
using store::sqlitedb::Bytes;

Fine FineFromDB(const Index& index, DB& db, std::string id_column,
                std::string vec_column, std::string table, std::string form) {
  return [&index, &db, id_column = std::move(id_column),
          vec_column = std::move(vec_column), table = std::move(table),
          form = std::move(form)](const core::Context& ctx,
                                  std::span<const int32_t> rows,
                                  std::span<const std::span<float>> dst)
             -> core::Result<void> {
    if (rows.empty()) return {};
    std::unordered_map<int64_t, size_t> position;
    std::string query = "SELECT " + id_column + ", " + vec_column + " FROM " +
                        table + " WHERE " + id_column + " IN (";
    for (size_t i = 0; i < rows.size(); ++i) {
      int64_t seg = index.Seg(static_cast<size_t>(rows[i]));
      position[seg] = i;  // a segment listed twice keeps its later place
      if (i > 0) query += ",";
      query += std::to_string(seg);
    }
    query += ")";
    auto result = db.Rows(ctx, query, {});
    if (!result) return core::Fail(result.error());
    for (const DBRow& row : *result) {
      const int64_t* id =
          row.empty() ? nullptr : std::get_if<int64_t>(&row[0].data());
      auto at = id ? position.find(*id) : position.end();
      static const Bytes kEmpty;
      const Bytes* bytes =
          row.size() > 1 ? std::get_if<Bytes>(&row[1].data()) : nullptr;
      if (at == position.end() || at->second >= dst.size() ||
          !Decode(dst[at->second], bytes ? *bytes : kEmpty, form)) {
        std::string shown = id ? std::to_string(*id)
                               : (row.empty() ? "<nil>"
                                              : store::sqlitedb::DebugString(row[0]));
        return core::Fail(
            core::Errorf("search: bad vec768 for segment %s", shown));
      }
    }
    return {};
  };
}

}  // namespace lumbra::search
