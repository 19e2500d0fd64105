// Parse and Encode of the settings document: the JSON reading and writing
// rules, applied through the field lists of fields.h.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "core/strings.h"
#include "core/timeutil.h"
#include "settings/document.h"
#include "settings/fields.h"

namespace lumbra::settings {
namespace {

using core::Json;

// A record of the document: one with a field list in fields.h.
struct Probe {
  template <typename T>
  void Field(std::string_view, T&, Omit) {}
};
template <typename T>
concept Record = requires(Probe& p, T& t) { VisitFields(p, t); };

template <typename T>
struct IsMap : std::false_type {};
template <typename V>
struct IsMap<std::map<std::string, V>> : std::true_type {};

// The stored text of the zero time; reading it gives core::Time{} back.
constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

std::string FormatTime(core::Time t) {
  if (t == core::Time{}) return std::string(kZeroTime);
  return core::FormatRFC3339(t);
}

// Times are kept in nanoseconds since 1970, which reach from 1677 to 2262;
// a time outside that span (other than the zero time) is refused.
core::Result<core::Time> ParseTime(std::string_view text) {
  if (text == kZeroTime) return core::Time{};
  int year = 0;
  std::string head(text.substr(0, 4));
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), year);
  if (ec == std::errc() && end == head.data() + head.size() && head.size() == 4 &&
      (year < 1678 || year > 2261)) {
    return core::Fail(core::Errorf("parsing time %q: out of range", text));
  }
  return core::ParseRFC3339(text);
}

// A float as JSON writes a 32-bit number: its shortest decimal form.
double Float32Value(float f) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc()) return static_cast<double>(f);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

// ---------------------------------------------------------------- encoding

class Encoder {
 public:
  // unknown: the members of the stored text that no field of this record
  // reads (and those of its records under their keys), or nullptr.
  explicit Encoder(const Json* unknown = nullptr) : unknown_(unknown) {}

  Json out = Json::object();

  template <typename T>
  void Field(std::string_view key, const T& value, Omit omit) {
    keys_.push_back(key);
    const Json* inner = Inner(key);
    // A record that carries unknown members is written even when its own
    // fields are all zero: it reads back as the same zero record.
    bool keep = inner != nullptr && Record<T>;
    if (!keep) {
      if (omit == Omit::kEmpty && Empty(value)) return;
      if (omit == Omit::kZero && Zero(value)) return;
      if (omit == Omit::kAbsent && Absent(value)) return;
    }
    out[std::string(key)] = Value(value, inner);
  }

  // Appends the unknown members of this record after its fields.
  void PutUnknown() {
    if (unknown_ == nullptr) return;
    for (const auto& [key, item] : unknown_->items()) {
      if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) continue;
      if (!out.contains(key)) out[key] = item;
    }
  }

  template <typename T>
  static Json Value(const T& v, const Json* unknown = nullptr) {
    if constexpr (std::is_same_v<T, core::Time>) {
      return FormatTime(v);
    } else if constexpr (std::is_same_v<T, float>) {
      return Float32Value(v);
    } else if constexpr (Record<T>) {
      Encoder e(unknown);
      VisitFields(e, v);
      e.PutUnknown();
      return std::move(e.out);
    } else if constexpr (IsMap<T>::value) {
      Json obj = Json::object();
      for (const auto& [k, item] : v) obj[k] = Value(item);  // keys in byte order
      return obj;
    } else if constexpr (requires { v.has_value(); }) {
      return v ? Value(*v, unknown) : Json(nullptr);
    } else if constexpr (requires { v.begin(); } && !std::is_same_v<T, std::string>) {
      Json arr = Json::array();
      for (const auto& item : v) arr.push_back(Value(item));
      return arr;
    } else {
      return Json(v);
    }
  }

 private:
  // The unknown members of the record under key, or nullptr.
  const Json* Inner(std::string_view key) const {
    if (unknown_ == nullptr) return nullptr;
    auto it = unknown_->find(key);
    return it == unknown_->end() || !it->is_object() ? nullptr : &*it;
  }

  template <typename T>
  static bool Empty(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      return !v;
    } else if constexpr (std::is_arithmetic_v<T>) {
      return v == 0;
    } else if constexpr (std::is_same_v<T, core::Time> || Record<T>) {
      return false;
    } else if constexpr (requires { v.has_value(); }) {
      if constexpr (IsMap<typename T::value_type>::value) {
        return !v || v->empty();
      } else {
        return !v;
      }
    } else {
      return v.empty();
    }
  }

  template <typename T>
  static bool Zero(const T& v) {
    return v == T{};
  }

  template <typename T>
  static bool Absent(const T& v) {
    if constexpr (requires { v.has_value(); }) {
      return !v;
    } else {
      return false;
    }
  }

  const Json* unknown_;
  std::vector<std::string_view> keys_;  // the field keys of this record
};

// ---------------------------------------------------------------- decoding

const char* KindOf(const Json& j) {
  switch (j.type()) {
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

// How deeply a member that no field reads may nest to be kept: it is copied
// and written by recursion.
constexpr int kMaxUnknownDepth = 64;

// True when j nests no deeper than depth arrays and objects.
bool WithinDepth(const Json& j, int depth) {
  if (!j.is_structured()) return true;
  if (depth == 0) return false;
  for (const auto& item : j) {
    if (!WithinDepth(item, depth - 1)) return false;
  }
  return true;
}

// Reads a JSON value over a document that holds the defaults. A value of the
// wrong type is not taken: the field keeps what it held, a list element or
// map entry of the wrong type is left out, and the first such error is kept
// to be reported. Everything else the text holds is read. The members of a
// record that no field reads are gathered in the record's unknown object
// (those of records inside lists and maps are not).
class Decoder {
 public:
  explicit Decoder(std::optional<core::Error>* err) : err_(err) {}

  // Reads the members of obj that the record's field list names; the others
  // go into *unknown when it is given, those of its records under their keys.
  template <typename R>
  void Members(const Json& obj, R& r, const std::string& path, Json* unknown) {
    Scope outer = std::exchange(scope_, Scope{&obj, path, unknown, {}});
    VisitFields(*this, r);
    if (unknown != nullptr) {
      for (const auto& [key, item] : obj.items()) {
        bool known = std::any_of(scope_.keys.begin(), scope_.keys.end(),
                                 [&](std::string_view k) { return core::EqualFoldASCII(k, key); });
        if (known) continue;
        if (!WithinDepth(item, kMaxUnknownDepth)) {
          std::string at = path.empty() ? key : path + "." + key;
          Note(core::Error(core::Sprintf("json: %s: nested too deeply to keep", at)));
          continue;
        }
        (*unknown)[key] = item;
      }
    }
    scope_ = std::move(outer);
  }

  template <typename T>
  void Field(std::string_view key, T& value, Omit) {
    scope_.keys.push_back(key);
    const Json* j = core::FindKey(*scope_.obj, key);
    if (j == nullptr) return;  // absent: the value keeps its default
    std::string path = scope_.path.empty() ? std::string(key)
                                           : scope_.path + "." + std::string(key);
    if (scope_.unknown == nullptr) {
      Decode(*j, value, path);
      return;
    }
    Json inner = Json::object();
    Decode(*j, value, path, &inner);
    if (!inner.empty()) (*scope_.unknown)[std::string(key)] = std::move(inner);
  }

  // Takes j into v; false (v unchanged) when j is not of v's kind. A null
  // leaves a scalar or record as it is and empties a list, map or optional.
  template <typename T>
  bool Decode(const Json& j, T& v, const std::string& path, Json* unknown = nullptr) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (j.is_null()) return true;
      if (!j.is_string()) return Mismatch(j, path, "string");
      v = j.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
      if (j.is_null()) return true;
      if (!j.is_boolean()) return Mismatch(j, path, "bool");
      v = j.get<bool>();
    } else if constexpr (std::is_same_v<T, int64_t>) {
      if (j.is_null()) return true;
      if (j.is_number_integer() && !j.is_number_unsigned()) {
        v = j.get<int64_t>();
      } else if (j.is_number_unsigned() &&
                 j.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
        v = static_cast<int64_t>(j.get<uint64_t>());
      } else {
        return Mismatch(j, path, "integer");
      }
    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
      if (j.is_null()) return true;
      if (!j.is_number()) return Mismatch(j, path, "number");
      double d = j.get<double>();
      bool fits = std::isfinite(d) &&
                  (std::is_same_v<T, double> || std::fabs(d) <= FLT_MAX);
      if (!fits) return Mismatch(j, path, std::is_same_v<T, float> ? "float32" : "float64");
      v = static_cast<T>(d);
    } else if constexpr (std::is_same_v<T, core::Time>) {
      if (j.is_null()) return true;
      if (!j.is_string()) return Mismatch(j, path, "time");
      auto t = ParseTime(j.get_ref<const std::string&>());
      if (!t) {
        Note(core::Wrap(t.error(), "json: " + path));
        return false;
      }
      v = *t;
    } else if constexpr (Record<T>) {
      if (j.is_null()) return true;
      if (!j.is_object()) return Mismatch(j, path, "object");
      Members(j, v, path, unknown);
    } else if constexpr (IsMap<T>::value) {
      if (j.is_null()) {
        v.clear();
        return true;
      }
      if (!j.is_object()) return Mismatch(j, path, "object");
      for (const auto& [key, item] : j.items()) {
        typename T::mapped_type value{};
        if (Decode(item, value, path + "." + key)) v[key] = std::move(value);
      }
    } else if constexpr (requires { v.has_value(); v.reset(); }) {
      if (j.is_null()) {
        v.reset();
        return true;
      }
      typename T::value_type value = v ? *v : typename T::value_type{};
      if (!Decode(j, value, path, unknown)) return false;
      v = std::move(value);
    } else {  // a list
      if (j.is_null()) {
        v.clear();
        return true;
      }
      if (!j.is_array()) return Mismatch(j, path, "array");
      T list;
      for (size_t i = 0; i < j.size(); ++i) {
        typename T::value_type item{};
        if (Decode(j[i], item, core::Sprintf("%s[%d]", path, i))) {
          list.push_back(std::move(item));
        }
      }
      v = std::move(list);
    }
    return true;
  }

 private:
  // The object whose members are being read, and its path in the document.
  struct Scope {
    const Json* obj = nullptr;
    std::string path;
    Json* unknown = nullptr;              // where unread members go, or nullptr
    std::vector<std::string_view> keys;  // the field keys of the record
  };

  bool Mismatch(const Json& j, const std::string& path, const char* want) {
    Note(core::Error(core::Sprintf("json: cannot unmarshal %s into %s of type %s",
                                   KindOf(j), path, want)));
    return false;
  }
  void Note(core::Error e) {
    if (!*err_) *err_ = std::move(e);
  }

  std::optional<core::Error>* err_;
  Scope scope_;
};

}  // namespace

std::pair<Settings, std::optional<core::Error>> Parse(std::string_view text) {
  internal::StoredText stored = internal::ParseStored(text);
  return {std::move(stored.doc), std::move(stored.error)};
}

core::Result<std::string> Encode(const Settings& s) {
  return internal::EncodeKeeping(s, "");
}

namespace internal {

StoredText ParseStored(std::string_view text) {
  StoredText out{Defaults(), "", std::nullopt};
  if (text.empty()) return out;
  auto json = core::ParseJSON(text);
  if (!json) {
    out.error = json.error();
    return out;
  }
  if (json->is_null()) return out;
  if (!json->is_object()) {
    out.error = core::Error(core::Sprintf(
        "json: cannot unmarshal %s into the settings document", KindOf(*json)));
    return out;
  }
  Json unknown = Json::object();
  Decoder(&out.error).Members(*json, out.doc, "", &unknown);
  if (!unknown.empty()) out.unknown = core::EncodeJSON(unknown);
  return out;
}

core::Result<std::string> EncodeKeeping(const Settings& s, std::string_view unknown) {
  return core::Guard("encoding the settings", [&]() -> core::Result<std::string> {
    std::optional<Json> kept;
    if (!unknown.empty()) {
      auto parsed = core::ParseJSON(unknown);
      if (!parsed) return core::Fail(parsed.error());
      if (parsed->is_object()) kept = std::move(*parsed);
    }
    Json doc = Encoder::Value(s, kept ? &*kept : nullptr);
    return core::EncodeJSON(doc, core::JSONStyle{.indent = 2});
  });
}

std::string AsDocument(std::string_view text) {
  return core::EncodeJSON(Json(std::string(text)));
}

}  // namespace internal
}  // namespace lumbra::settings
