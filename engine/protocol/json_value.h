// JSONValue: any JSON value, as error data and as the schema of generation
// requests, with its canonical text for grammar builders.
#ifndef LUMBRA_ENGINE_PROTOCOL_JSON_VALUE_H_
#define LUMBRA_ENGINE_PROTOCOL_JSON_VALUE_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace lumbra::engine::protocol {

class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  using Object = std::map<std::string, JSONValue>;
  // The cases, in their order.
  enum class Case { kBool, kInt, kDouble, kString, kArray, kObject, kNull };

  JSONValue() : v_(std::monostate{}) {}
  JSONValue(bool b) : v_(b) {}
  JSONValue(int v) : v_(int64_t{v}) {}
  JSONValue(int64_t v) : v_(v) {}
  JSONValue(double d) : v_(d) {}
  JSONValue(const char* s) : v_(std::string(s)) {}
  JSONValue(std::string s) : v_(std::move(s)) {}
  JSONValue(Array a) : v_(std::move(a)) {}
  JSONValue(Object o) : v_(std::move(o)) {}

  Case Kind() const { return static_cast<Case>(v_.index()); }
  bool IsNull() const { return Kind() == Case::kNull; }
  // The payload of a case; only valid for that case.
  bool Bool() const { return std::get<bool>(v_); }
  int64_t Int() const { return std::get<int64_t>(v_); }
  double Double() const { return std::get<double>(v_); }
  const std::string& String() const { return std::get<std::string>(v_); }
  const Array& Elements() const { return std::get<Array>(v_); }
  const Object& Members() const { return std::get<Object>(v_); }

  // Same case and equal payloads; a NaN equals nothing.
  friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.v_ == b.v_; }

  // Reads any JSON value: null, bool, a number that fits int64 as int, any
  // other number as double, string, array, object.
  static JSONValue FromJson(const core::Json& j);
  // The JSON form; fails on a double that is not finite.
  core::Result<core::Json> ToJson() const;

  // The canonical compact text: keys sorted, except that the members of
  // "properties" put the names listed in the sibling "required" first;
  // doubles in their shortest form with a point (2.0), not finite ones null.
  std::string SchemaText() const;

 private:
  std::variant<bool, int64_t, double, std::string, Array, Object, std::monostate> v_;
};

// The shortest decimal text that reads back as d, with ".0" added to a whole
// number (5 is "5.0"); "nan", "inf" and "-inf" for the others.
std::string DoubleText(double d);

// s as a JSON string the protocol's writer makes: quotes, backslashes and
// control characters escaped, "/" and non-ASCII characters as they are; an
// empty pair of quotes when s cannot be written (invalid UTF-8).
std::string QuoteJSON(std::string_view s);

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_JSON_VALUE_H_
