#include "search/stored_row.h"

#include <bit>
#include <cstdint>
#include <string>
#include <variant>

#include "core/format.h"

namespace lumbra::search {
namespace {

using store::sqlitedb::Bytes;
using store::sqlitedb::Value;

int64_t IntOr0(std::span<const Value> row, size_t i) {
  if (i >= row.size()) return 0;
  const int64_t* v = std::get_if<int64_t>(&row[i].data());
  return v ? *v : 0;
}

// A value as an error text shows it: integers in decimal.
std::string ValueText(std::span<const Value> row, size_t i) {
  if (i >= row.size()) return "<nil>";
  if (const int64_t* v = std::get_if<int64_t>(&row[i].data())) {
    return std::to_string(*v);
  }
  return store::sqlitedb::DebugString(row[i]);
}

}  // namespace

core::Result<StoredRow> ReadStoredRow(std::span<const Value> row, int dim) {
  const Bytes* vec = row.size() > 4 ? std::get_if<Bytes>(&row[4].data()) : nullptr;
  size_t want = static_cast<size_t>(dim) + 4;
  if (vec == nullptr || vec->size() != want) {
    return core::Fail(core::Errorf("search: segment %s: vec256 of %d bytes",
                                   ValueText(row, 0),
                                   vec ? vec->size() : size_t{0}));
  }
  StoredRow out;
  out.Seg = IntOr0(row, 0);
  out.Item = static_cast<uint32_t>(IntOr0(row, 1));
  out.Mod = static_cast<Modality>(static_cast<uint8_t>(IntOr0(row, 2)));
  out.SetsScale = IntOr0(row, 3) != 0;
  const uint8_t* b = vec->data();
  uint32_t bits = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                  uint32_t{b[3]} << 24;
  out.Scale = std::bit_cast<float>(bits);
  out.Codes = {reinterpret_cast<const int8_t*>(b + 4), static_cast<size_t>(dim)};
  return out;
}

}  // namespace lumbra::search
