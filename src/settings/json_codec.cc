// Parse and Encode of the settings document: the record codec of core with
// the field lists of fields.h, in Go's wording, the zero time as year one.
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "core/json_record.h"
#include "core/record_reader.h"
#include "core/record_writer.h"
#include "settings/document.h"
#include "settings/fields.h"

namespace lumbra::settings {
namespace {

using core::Json;

constexpr core::JSONRules kRules{.times = core::TimeForm::kYearOneZero};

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
        "json: cannot unmarshal %s into the settings document", core::GoKind(*json)));
    return out;
  }
  Json unknown = Json::object();
  if (auto r = core::ReadRecord(*json, out.doc, kRules, &unknown); !r) out.error = r.error();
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
    Json doc;
    if (auto r = core::WriteRecord(s, doc, kRules, kept ? &*kept : nullptr); !r) {
      return core::Fail(r.error());
    }
    return core::EncodeJSON(doc, core::JSONStyle{.indent = 2});
  });
}

std::string AsDocument(std::string_view text) {
  return core::EncodeJSON(Json(std::string(text)));
}

}  // namespace internal
}  // namespace lumbra::settings
