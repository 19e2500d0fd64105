#include "library/model/sidecar_keys_internal.h"

#include <nlohmann/json.hpp>

#include "atomicfile/read.h"
#include "core/format.h"

namespace lumbra::library {

std::string jsonTime(core::Time t) { return core::JSONTimeText(t); }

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

core::Result<bool> readJSON(std::string_view path, int64_t limit,
                            core::Json& out) {
  auto text = atomicfile::ReadSmall(path, limit);
  if (!text) {
    if (core::Is(text.error(), core::ErrNotFound)) return false;
    return core::Fail(text.error());
  }
  auto doc = core::ParseJSON(*text);
  if (!doc) return core::Fail(core::Errorf("%s: %w", path, doc.error()));
  out = std::move(*doc);
  return true;
}

namespace {

// "<where>: key %q: <what>", what in the words the files' readers have
// always used.
core::Error fileFault(const core::FieldFault& f) {
  std::string what;
  switch (f.kind) {
    case core::FaultKind::kType:
      switch (f.want) {
        case core::FieldType::kText: what = "want a text"; break;
        case core::FieldType::kBool: what = "want true or false"; break;
        case core::FieldType::kTime: what = "want an RFC 3339 time"; break;
        case core::FieldType::kList: what = "want a list"; break;
        case core::FieldType::kObject: what = "want an object"; break;
        default: what = "want a number"; break;
      }
      break;
    case core::FaultKind::kFraction: what = "want a whole number"; break;
    case core::FaultKind::kRange: what = "number out of range"; break;
    case core::FaultKind::kValue:
      what = f.cause != nullptr ? f.cause->Message() : std::string(f.detail);
      break;
    case core::FaultKind::kTooDeep: what = "nested too deeply"; break;
  }
  return core::Errorf("%s: key %q: %s", f.where, f.key, what);
}

// Integers may be written as whole reals; times outside the years a
// core::Time holds stay at its ends.
constexpr core::JSONRules kFileRules{.words = fileFault,
                                     .times = core::TimeForm::kClamped,
                                     .whole_reals = true,
                                     .raw_escape_html = false};

}  // namespace

jsonReader::jsonReader(const core::Json& obj, std::string where)
    : r_(obj, kFileRules, std::move(where)) {}

const core::Json* jsonReader::find(std::string_view key) const {
  return r_.Find(key);
}

void jsonReader::text(std::string_view key, std::string& out) {
  r_.Field(key, out);
}

void jsonReader::integer(std::string_view key, int64_t& out) {
  r_.Field(key, out);
}

void jsonReader::real(std::string_view key, double& out) {
  r_.Field(key, out);
}

void jsonReader::flag(std::string_view key, bool& out) { r_.Field(key, out); }

void jsonReader::time(std::string_view key, core::Time& out) {
  r_.Field(key, out);
}

void jsonReader::raw(std::string_view key, std::string& out) {
  r_.Raw(key, out);
}

void jsonReader::fail(std::string_view key, std::string_view what) {
  r_.Fail(key, what);
}

core::Result<void> jsonReader::err() const { return r_.Err(); }

}  // namespace lumbra::library
