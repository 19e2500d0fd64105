#include "jobs/params.h"

#include <nlohmann/json.hpp>

#include "core/format.h"

namespace lumbra::jobs {
namespace {

core::Error WrongType(std::string_view key, std::string_view want, const core::Json& got) {
  return core::Error(core::Sprintf("%q: want %s, got %s", key, want, got.type_name()));
}

// The member to read, or nullptr when it is absent or null.
const core::Json* Member(const core::Json& obj, std::string_view key) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

}  // namespace

core::Result<void> ReadField(const core::Json& obj, std::string_view key, std::string& out) {
  const core::Json* v = Member(obj, key);
  if (v == nullptr) return {};
  if (!v->is_string()) return core::Fail(WrongType(key, "a text", *v));
  out = v->get<std::string>();
  return {};
}

core::Result<void> ReadField(const core::Json& obj, std::string_view key, bool& out) {
  const core::Json* v = Member(obj, key);
  if (v == nullptr) return {};
  if (!v->is_boolean()) return core::Fail(WrongType(key, "a boolean", *v));
  out = v->get<bool>();
  return {};
}

core::Result<void> ReadField(const core::Json& obj, std::string_view key, int64_t& out) {
  const core::Json* v = Member(obj, key);
  if (v == nullptr) return {};
  if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return {};
  }
  if (v->is_number_unsigned() && v->get<uint64_t>() <= uint64_t(INT64_MAX)) {
    out = static_cast<int64_t>(v->get<uint64_t>());
    return {};
  }
  return core::Fail(WrongType(key, "an integer", *v));
}

core::Result<void> ReadField(const core::Json& obj, std::string_view key, double& out) {
  const core::Json* v = Member(obj, key);
  if (v == nullptr) return {};
  if (!v->is_number()) return core::Fail(WrongType(key, "a number", *v));
  out = v->get<double>();
  return {};
}

core::Result<void> ReadField(const core::Json& obj, std::string_view key,
                             std::vector<std::string>& out) {
  const core::Json* v = Member(obj, key);
  if (v == nullptr) return {};
  if (!v->is_array()) return core::Fail(WrongType(key, "a list of texts", *v));
  std::vector<std::string> list;
  list.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_string()) return core::Fail(WrongType(key, "a list of texts", *v));
    list.push_back(item.get<std::string>());
  }
  out = std::move(list);
  return {};
}

core::Result<void> ReadRawField(const core::Json& obj, std::string_view key, std::string& out) {
  const core::Json* v = Member(obj, key);
  if (v == nullptr) return {};
  out = core::EncodeJSON(*v);
  return {};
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
