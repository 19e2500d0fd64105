#include "core/json_record.h"

#include <chrono>
#include <ctime>

#include <nlohmann/json.hpp>

#include "core/format.h"

namespace lumbra::core {
namespace {

// The type name Go's decoder uses for a field of type want.
std::string_view GoType(const FieldFault& f) {
  switch (f.want) {
    case FieldType::kText: return "string";
    case FieldType::kBool: return "bool";
    case FieldType::kInteger: return "integer";
    case FieldType::kNumber: return f.kind == FaultKind::kRange ? "float64" : "number";
    case FieldType::kFloat32: return f.kind == FaultKind::kRange ? "float32" : "number";
    case FieldType::kTime: return "time";
    case FieldType::kList: return "array";
    case FieldType::kObject: return "object";
  }
  return "value";
}

}  // namespace

std::string_view GoKind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

Error GoFaultWords(const FieldFault& f) {
  switch (f.kind) {
    case FaultKind::kValue:
      if (f.cause != nullptr) return Wrap(*f.cause, "json: " + std::string(f.path));
      return Error(Sprintf("json: %s: %s", f.path, f.detail));
    case FaultKind::kTooDeep:
      return Error(Sprintf("json: %s: nested too deeply to keep", f.path));
    default:
      return Error(Sprintf("json: cannot unmarshal %s into %s of type %s",
                           f.got != nullptr ? GoKind(*f.got) : "value", f.path, GoType(f)));
  }
}

std::string JSONTimeText(Time t, TimeForm form) {
  if (form == TimeForm::kYearOneZero && t == Time{}) return std::string(kYearOneZeroText);
  // RFC 3339 offsets are whole minutes. Where the local zone's offset has
  // seconds (the mean solar times of old dates), the local text would read
  // back as another instant: such a time is written in UTC.
  auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch());
  std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  if (::localtime_r(&tt, &tm) != nullptr && tm.tm_gmtoff % 60 != 0) {
    return FormatRFC3339(t, /*utc=*/true);
  }
  return FormatRFC3339(t);
}

}  // namespace lumbra::core
