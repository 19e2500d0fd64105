#include "search/fine.h"

#include <bit>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "core/format.h"
#include "search/dot_internal.h"

namespace lumbra::search {
namespace {

using store::sqlitedb::Bytes;

// The stored forms "i8" (a float32 scale and one code per value) and "f16"
// (one half float per value), little-endian, into dst; false, leaving dst as
// it was, for another form or a byte count that does not fit dst.
bool DecodeStored(std::span<float> dst, const Bytes& b, std::string_view form) {
  size_t n = dst.size();
  if (form == "i8") {
    if (b.size() != n + 4) return false;
    uint32_t bits = uint32_t{b[0]} | uint32_t{b[1]} << 8 |
                    uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    float scale = std::bit_cast<float>(bits);
    for (size_t i = 0; i < n; ++i) {
      dst[i] = scale * static_cast<float>(static_cast<int8_t>(b[4 + i]));
    }
    return true;
  }
  if (form == "f16") {
    if (b.size() != 2 * n) return false;
    const float* table = internal::HalfTable();
    for (size_t i = 0; i < n; ++i) {
      dst[i] = table[uint16_t{b[2 * i]} | uint16_t{b[2 * i + 1]} << 8];
    }
    return true;
  }
  return false;
}

}  // namespace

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
          !DecodeStored(dst[at->second], bytes ? *bytes : kEmpty, form)) {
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
