#include "rules/rule_json.h"

#include <nlohmann/json.hpp>

#include "core/format.h"

namespace lumbra::rules {

core::Result<core::Json> ParseBounded(std::string_view text) {
  return core::ParseJSON(text, kMaxJSONDepth);
}

std::string CompactJSON(const core::Json& value) {
  return core::EncodeJSON(value, {.indent = -1, .escape_html = false});
}

const core::Json* Member(const core::Json& obj, std::string_view key) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

core::Result<void> ReadText(const core::Json& obj, std::string_view key,
                            std::string* out) {
  const core::Json* v = Member(obj, key);
  if (v == nullptr) return {};
  if (!v->is_string()) {
    return core::Fail(core::Sprintf("invalid JSON: member %q is %s, not a text",
                                    key, v->type_name()));
  }
  *out = v->get<std::string>();
  return {};
}

}  // namespace lumbra::rules
