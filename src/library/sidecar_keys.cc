#include "library/sidecar_keys.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/format.h"

namespace lumbra::library {

std::string jsonTime(core::Time t) { return core::FormatRFC3339(t); }

void putTime(core::Json& obj, std::string_view key, core::Time t) {
  obj[std::string(key)] = jsonTime(t);
}

void putTimeOmitZero(core::Json& obj, std::string_view key, core::Time t) {
  if (t == core::Time{}) return;
  putTime(obj, key, t);
}

core::Result<void> putRawOmitEmpty(core::Json& obj, std::string_view key,
                                   std::string_view raw) {
  if (raw.empty()) return {};
  auto value = core::ParseJSON(raw);
  if (!value) return core::Fail(core::Errorf("%s: %w", key, value.error()));
  core::PutOmitEmpty(obj, key, std::move(*value));
  return {};
}

jsonReader::jsonReader(const core::Json& obj, std::string where)
    : obj_(obj), where_(std::move(where)) {}

const core::Json* jsonReader::find(std::string_view key) const {
  const core::Json* v = core::FindKey(obj_, key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

void jsonReader::text(std::string_view key, std::string& out) {
  const core::Json* v = find(key);
  if (v == nullptr) return;
  if (!v->is_string()) return fail(key, "want a text");
  out = v->get<std::string>();
}

void jsonReader::integer(std::string_view key, int64_t& out) {
  const core::Json* v = find(key);
  if (v == nullptr) return;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned() &&
        v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return fail(key, "number out of range");
    }
    out = v->get<int64_t>();
    return;
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    // 2^63 is the first double past the 64-bit range.
    if (std::trunc(d) != d || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0) {
      return fail(key, "want a whole number");
    }
    out = static_cast<int64_t>(d);
    return;
  }
  fail(key, "want a number");
}

void jsonReader::real(std::string_view key, double& out) {
  const core::Json* v = find(key);
  if (v == nullptr) return;
  if (!v->is_number()) return fail(key, "want a number");
  out = v->get<double>();
}

void jsonReader::flag(std::string_view key, bool& out) {
  const core::Json* v = find(key);
  if (v == nullptr) return;
  if (!v->is_boolean()) return fail(key, "want true or false");
  out = v->get<bool>();
}

void jsonReader::time(std::string_view key, core::Time& out) {
  const core::Json* v = find(key);
  if (v == nullptr) return;
  if (!v->is_string()) return fail(key, "want an RFC 3339 time");
  auto t = core::ParseRFC3339(v->get_ref<const std::string&>());
  if (!t) return fail(key, t.error().Message());
  out = *t;
}

void jsonReader::raw(std::string_view key, std::string& out) {
  const core::Json* v = find(key);
  if (v == nullptr) return;
  out = core::EncodeJSON(*v, {.escape_html = false});
}

void jsonReader::fail(std::string_view key, std::string_view what) {
  if (err_) return;
  err_ = core::Errorf("%s: key %q: %s", where_, key, what);
}

core::Result<void> jsonReader::err() const {
  if (err_) return core::Fail(*err_);
  return {};
}

}  // namespace lumbra::library
