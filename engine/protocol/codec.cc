#include "engine/protocol/codec.h"

#include <limits>

namespace lumbra::engine::protocol::internal {

std::string_view KindName(const core::Json& value) {
  switch (value.type()) {
    case core::Json::value_t::null:
      return "null";
    case core::Json::value_t::boolean:
      return "boolean";
    case core::Json::value_t::number_integer:
    case core::Json::value_t::number_unsigned:
    case core::Json::value_t::number_float:
      return "number";
    case core::Json::value_t::string:
      return "string";
    case core::Json::value_t::array:
      return "array";
    case core::Json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

std::string Join(std::string_view path, std::string_view key) {
  if (path.empty()) return std::string(key);
  std::string out(path);
  out += '.';
  out += key;
  return out;
}

std::string TypeFault(std::string_view path, std::string_view want, const core::Json& got) {
  std::string out(path);
  if (!out.empty()) out += ": ";
  out += "expected ";
  out += want;
  out += ", found ";
  out += KindName(got);
  return out;
}

std::optional<int64_t> ReadInteger(const core::Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // A whole number within range (2.0 reads as 2); 2^63 itself is outside.
    if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return static_cast<int64_t>(d);
    }
  }
  return std::nullopt;
}

core::Result<std::string> Dump(const core::Json& j) {
  try {
    return j.dump();
  } catch (const std::exception& e) {
    return core::Fail(core::Error(std::string("the JSON writer failed: ") + e.what()));
  }
}

}  // namespace lumbra::engine::protocol::internal
