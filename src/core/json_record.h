// The rules of the record codec: records read from JSON objects
// (record_reader.h) and written to them (record_writer.h). Keys match in any
// letter case (the exact key first), keys no field names are ignored (or
// kept aside), a value of the wrong type is a fault naming its key, and
// fields are written in their order, each left out as its Omit says.
//
// A record type R takes part by declaring, in its own namespace,
//   template <typename V> void VisitFields(V& v, R& r);  // R const or not
// which calls v.Field("key", r.Member, omit) (v.Raw for a field holding a
// JSON text) for each field in the order of the written object. Fields are
// std::string, bool, int64_t, double, float, core::Time, such records, and
// std::vector, std::map<std::string, T> and std::optional of those.
//
// The codec's templates touch JSON values only through references: a file
// that instantiates them includes <nlohmann/json.hpp> itself.
#ifndef LUMBRA_CORE_JSON_RECORD_H_
#define LUMBRA_CORE_JSON_RECORD_H_

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"
#include "core/json.h"
#include "core/timeutil.h"

namespace lumbra::core {

// When a field is left out of the written object.
enum class Omit {
  kNever,   // always written
  kEmpty,   // left out when false, 0, "", an empty list or map, or absent
            // (a time or a record: never)
  kZero,    // left out when equal to its type's zero value (a zero time, a
            // record whose fields are all zero)
  kAbsent,  // left out when an optional is absent (a JSON text when there is
            // none); written when empty
};

// How times stand in the text. Both write RFC 3339 in the local time zone,
// in UTC where the zone's offset at that time is not whole minutes (the text
// would read back as another instant).
enum class TimeForm {
  // A well-formed time before the years a Time holds reads as the zero time,
  // one after them as Time::max(); the zero time is written as 1970.
  kClamped,
  // The zero time is "0001-01-01T00:00:00Z" both ways; any other time
  // outside the years 1678 to 2261 is refused.
  kYearOneZero,
};

// The text of the zero time in TimeForm::kYearOneZero.
inline constexpr std::string_view kYearOneZeroText = "0001-01-01T00:00:00Z";

// What a field holds, as faults name it.
enum class FieldType { kText, kBool, kInteger, kNumber, kFloat32, kTime, kList, kObject };

// Why a member was not read.
enum class FaultKind {
  kType,      // a JSON value of another type
  kFraction,  // a real with a fraction where an integer is wanted
  kRange,     // a number the field cannot hold
  kValue,     // a value of the right type that does not parse (cause), or a
              // fault named by the caller (detail)
  kTooDeep,   // a member no field reads, nested too deeply to keep
};

// One member that was not read.
struct FieldFault {
  FaultKind kind = FaultKind::kType;
  std::string_view where;  // the record's name in faults; its path when nested
  std::string_view key;    // the field's key
  std::string_view path;   // the value's place: where.key, then [i] or .name
                           // for an element of a list or map
  FieldType want = FieldType::kText;  // the type the value at path must have
  FieldType elem = FieldType::kText;  // for a list or map: its elements' type
  const Json* got = nullptr;          // the value found
  const Error* cause = nullptr;       // kValue: why the value was refused
  std::string_view detail;            // kValue without a cause: the words
};

// The error a fault becomes.
using FaultWords = Error (*)(const FieldFault& fault);

// Go's wording: "json: cannot unmarshal <kind> into <path> of type <want>",
// "json: <path>: <cause>", "json: <path>: nested too deeply to keep".
Error GoFaultWords(const FieldFault& fault);

// The name Go's decoder gives the JSON type of value: "null", "bool",
// "number", "string", "array" or "object".
std::string_view GoKind(const Json& value);

// The rules of one kind of document.
struct JSONRules {
  FaultWords words = GoFaultWords;
  TimeForm times = TimeForm::kClamped;
  // An integer field also takes a real without a fraction (3.0).
  bool whole_reals = false;
  // Raw reads "<", ">" and "&" as \u003c, \u003e and \u0026.
  bool raw_escape_html = true;
};

// The text of t in form.
std::string JSONTimeText(Time t, TimeForm form = TimeForm::kClamped);

// How deeply a member that no field reads may nest to be kept.
inline constexpr int kMaxKeptDepth = 64;

namespace internal {

// A visitor that does nothing: what makes a type a record.
struct FieldProbe {
  template <typename T>
  void Field(std::string_view, T&, Omit = Omit::kNever) {}
  void Raw(std::string_view, std::string&, Omit = Omit::kNever) {}
};

template <typename T>
struct IsMap : std::false_type {};
template <typename V>
struct IsMap<std::map<std::string, V>> : std::true_type {};
template <typename T>
struct IsList : std::false_type {};
template <typename V>
struct IsList<std::vector<V>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename V>
struct IsOptional<std::optional<V>> : std::true_type {};

}  // namespace internal

// R is T, const or not: what a field list takes, so that one list serves
// both reading and writing.
template <typename R, typename T>
concept RecordOf = std::same_as<std::remove_const_t<R>, T>;

// A type with a field list (see above).
template <typename T>
concept JSONRecord = requires(internal::FieldProbe& p, T& t) { VisitFields(p, t); };

namespace internal {

// Whether a T field may hold a record: a record, or an optional one.
template <typename T>
constexpr bool HoldsRecord() {
  if constexpr (IsOptional<T>::value) return JSONRecord<typename T::value_type>;
  return JSONRecord<T>;
}

// The type a fault names for a field of type T.
template <typename T>
constexpr FieldType FieldTypeOf() {
  if constexpr (std::is_same_v<T, std::string>) return FieldType::kText;
  else if constexpr (std::is_same_v<T, bool>) return FieldType::kBool;
  else if constexpr (std::is_same_v<T, int64_t>) return FieldType::kInteger;
  else if constexpr (std::is_same_v<T, double>) return FieldType::kNumber;
  else if constexpr (std::is_same_v<T, float>) return FieldType::kFloat32;
  else if constexpr (std::is_same_v<T, Time>) return FieldType::kTime;
  else if constexpr (IsList<T>::value) return FieldType::kList;
  else if constexpr (IsOptional<T>::value) return FieldTypeOf<typename T::value_type>();
  else return FieldType::kObject;
}

// Whether omit leaves v out of the written object.
template <typename T>
bool Omitted(const T& v, Omit omit) {
  switch (omit) {
    case Omit::kNever:
      return false;
    case Omit::kZero:
      if constexpr (std::equality_comparable<T>) return v == T{};
      return false;
    case Omit::kAbsent:
      if constexpr (IsOptional<T>::value) return !v.has_value();
      return false;
    case Omit::kEmpty:
      if constexpr (std::is_arithmetic_v<T>) {
        return v == T{};
      } else if constexpr (std::is_same_v<T, Time> || JSONRecord<T>) {
        return false;
      } else if constexpr (IsOptional<T>::value) {
        if constexpr (IsMap<typename T::value_type>::value) {
          return !v || v->empty();
        } else {
          return !v;
        }
      } else {
        return v.empty();
      }
  }
  return false;
}

}  // namespace internal

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_JSON_RECORD_H_
