#include "rules/rule_json.h"

#include <nlohmann/json.hpp>

#include "core/format.h"

namespace lumbra::rules {

core::Result<core::Json> ParseBounded(std::string_view text) {
  bool too_deep = false;
  // The callback sees the depth of the container that holds the new one;
  // refusing a container also skips everything inside it.
  auto bound = [&too_deep](int depth, core::Json::parse_event_t event,
                           core::Json&) {
    if ((event == core::Json::parse_event_t::object_start ||
         event == core::Json::parse_event_t::array_start) &&
        depth >= kMaxJSONDepth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  core::Json value;
  try {
    value = core::Json::parse(text.begin(), text.end(), bound);
  } catch (const core::Json::exception& e) {
    return core::Fail(std::string("invalid JSON: ") + e.what());
  }
  if (too_deep) {
    return core::Fail(
        core::Sprintf("invalid JSON: nested deeper than %d levels", kMaxJSONDepth));
  }
  return value;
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
