#include "jobs/params.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/record_reader.h"

namespace lumbra::jobs {
namespace {

std::string_view Wanted(core::FieldType type, core::FieldType elem) {
  switch (type) {
    case core::FieldType::kText: return "a text";
    case core::FieldType::kBool: return "a boolean";
    case core::FieldType::kInteger: return "an integer";
    case core::FieldType::kNumber:
    case core::FieldType::kFloat32: return "a number";
    case core::FieldType::kTime: return "an RFC 3339 time";
    case core::FieldType::kList:
      return elem == core::FieldType::kText ? "a list of texts" : "a list";
    case core::FieldType::kObject: return "an object";
  }
  return "a value";
}

// "%q: want a text, got number", the key or list element first.
core::Error FieldWords(const core::FieldFault& f) {
  switch (f.kind) {
    case core::FaultKind::kValue:
      return core::Error(core::Sprintf(
          "%q: %s", f.path, f.cause != nullptr ? f.cause->Message() : std::string(f.detail)));
    case core::FaultKind::kTooDeep:
      return core::Error(core::Sprintf("%q: nested too deeply", f.path));
    default:
      return core::Error(core::Sprintf("%q: want %s, got %s", f.path, Wanted(f.want, f.elem),
                                       f.got != nullptr ? f.got->type_name() : "nothing"));
  }
}

template <typename T>
core::Result<void> ReadOne(const core::Json& obj, std::string_view key, T& out) {
  core::RecordReader r(obj, internal::kFieldRules);
  r.Field(key, out);
  return r.Err();
}

}  // namespace

const core::JSONRules internal::kFieldRules{.words = FieldWords};

core::Result<void> ReadField(const core::Json& obj, std::string_view key, std::string& out) {
  return ReadOne(obj, key, out);
}

core::Result<void> ReadField(const core::Json& obj, std::string_view key, bool& out) {
  return ReadOne(obj, key, out);
}

core::Result<void> ReadField(const core::Json& obj, std::string_view key, int64_t& out) {
  return ReadOne(obj, key, out);
}

core::Result<void> ReadField(const core::Json& obj, std::string_view key, double& out) {
  return ReadOne(obj, key, out);
}

core::Result<void> ReadField(const core::Json& obj, std::string_view key,
                             std::vector<std::string>& out) {
  return ReadOne(obj, key, out);
}

core::Result<void> ReadRawField(const core::Json& obj, std::string_view key, std::string& out) {
  core::RecordReader r(obj, internal::kFieldRules);
  r.Raw(key, out);
  return r.Err();
}

namespace internal {

std::optional<Error> DecodeParams(const Job& job,
                                  const std::function<core::Result<void>(const core::Json&)>& read) {
  if (job.Params.empty()) return InvalidParams("unexpected end of JSON input", job);
  core::Result<core::Json> value = core::ParseJSON(job.Params);
  if (!value) return InvalidParams(value.error().Message(), job);
  if (!value->is_object() && !value->is_null()) {
    return InvalidParams(core::Sprintf("want an object, got %s", value->type_name()), job);
  }
  core::Result<void> done = core::Guard("", [&] { return read(*value); });
  if (!done) return InvalidParams(done.error().Message(), job);
  return std::nullopt;
}

}  // namespace internal
}  // namespace lumbra::jobs
