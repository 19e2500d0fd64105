// The values that cross a database connection: NULL, 64-bit integers, 64-bit
// floats, text and bytes.
#ifndef LUMBRA_STORE_SQLITEDB_VALUE_H_
#define LUMBRA_STORE_SQLITEDB_VALUE_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lumbra::store::sqlitedb {

using Bytes = std::vector<uint8_t>;

class Value {
 public:
  using Data =
      std::variant<std::monostate, int64_t, double, std::string, Bytes>;

  // NULL.
  Value() = default;
  Value(std::nullptr_t) {}
  Value(std::nullopt_t) {}
  // An integer; bool is stored as 0 or 1. Unsigned values above INT64_MAX wrap.
  template <std::integral T>
  Value(T v) : data_(static_cast<int64_t>(v)) {}
  Value(double v) : data_(v) {}
  Value(float v) : data_(static_cast<double>(v)) {}
  // Text.
  Value(std::string v) : data_(std::move(v)) {}
  Value(std::string_view v) : data_(std::string(v)) {}
  Value(const char* v) : data_(std::string(v ? v : "")) {}
  // Bytes (a blob); an empty list is an empty blob, not NULL.
  Value(Bytes v) : data_(std::move(v)) {}
  // NULL when empty, else the value held.
  template <typename T>
  Value(const std::optional<T>& v) {
    if (v) *this = Value(*v);
  }

  bool IsNull() const { return data_.index() == 0; }
  const Data& data() const { return data_; }

  bool operator==(const Value&) const = default;

 private:
  Data data_;
};

// Positional arguments of a statement, bound to "?" in order.
using Args = std::vector<Value>;

// A readable form for test failures and logs: NULL, 12, 1.5, "text", x'00ff'.
std::string DebugString(const Value& v);
// Prints DebugString(v) (used by GoogleTest).
void PrintTo(const Value& v, std::ostream* os);

}  // namespace lumbra::store::sqlitedb

#endif  // LUMBRA_STORE_SQLITEDB_VALUE_H_
