#include "datadir/control.h"

#include <nlohmann/json.hpp>

#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/json.h"

namespace lumbra::datadir {
namespace {

// The control files are a few hundred bytes; anything near this size was not
// written by the program.
constexpr int64_t kControlLimit = 1 << 20;

// The JSON object in the control file, or nothing when the file is missing,
// too large, a link, or not a JSON object.
std::optional<core::Json> ReadObject(std::string_view home,
                                     std::string_view name) {
  auto text = atomicfile::ReadSmall(ControlPath(home, name), kControlLimit);
  if (!text) return std::nullopt;
  auto json = core::ParseJSON(*text);
  if (!json || !json->is_object()) return std::nullopt;
  return *std::move(json);
}

// Reads the member `key` (any letter case, null counting as absent) into out;
// false when it holds another type, which makes the whole record invalid.
bool Text(const core::Json& obj, std::string_view key, std::string& out) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool Bool(const core::Json& obj, std::string_view key, bool& out) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}

bool TextList(const core::Json& obj, std::string_view key,
              std::vector<std::string>& out) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_array()) return false;
  for (const auto& item : *v) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

core::Result<void> Write(std::string_view home, std::string_view name,
                         const core::Json& value) {
  return atomicfile::WriteJSON(ControlPath(home, name), value, 0644);
}

}  // namespace

std::string ControlPath(std::string_view home, std::string_view name) {
  std::string path(home);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

Location ReadLocation(std::string_view home) {
  auto obj = ReadObject(home, kLocationFile);
  if (!obj) return {};
  Location loc;
  std::string moved_at;
  if (!Text(*obj, "dir", loc.Dir) || !Text(*obj, "previous", loc.Previous) ||
      !Text(*obj, "movedAt", moved_at) || !Text(*obj, "failed", loc.Failed)) {
    return {};
  }
  if (!moved_at.empty()) {
    auto t = core::ParseRFC3339(moved_at);
    if (!t) return {};
    loc.MovedAt = *t;
  }
  return loc;
}

std::optional<PendingMove> ReadPendingMove(std::string_view home) {
  auto obj = ReadObject(home, kMoveFile);
  if (!obj) return std::nullopt;
  PendingMove move;
  if (!Text(*obj, "from", move.From) || !Text(*obj, "to", move.To)) {
    return std::nullopt;
  }
  return move;
}

std::optional<PendingReset> ReadPendingReset(std::string_view home) {
  auto obj = ReadObject(home, kResetFile);
  if (!obj) return std::nullopt;
  PendingReset reset;
  if (!Bool(*obj, "everything", reset.Everything) ||
      !TextList(*obj, "also", reset.Also)) {
    return std::nullopt;
  }
  return reset;
}

core::Result<void> WriteLocation(std::string_view home, const Location& loc) {
  core::Json obj = core::Json::object();
  core::PutOmitEmpty(obj, "dir", loc.Dir);
  core::PutOmitEmpty(obj, "previous", loc.Previous);
  if (loc.MovedAt != core::Time{}) {
    obj["movedAt"] = core::FormatRFC3339(loc.MovedAt);
  }
  core::PutOmitEmpty(obj, "failed", loc.Failed);
  return Write(home, kLocationFile, obj);
}

core::Result<void> WritePendingMove(std::string_view home,
                                    const PendingMove& move) {
  core::Json obj = core::Json::object();
  obj["from"] = move.From;
  obj["to"] = move.To;
  return Write(home, kMoveFile, obj);
}

core::Result<void> WritePendingReset(std::string_view home,
                                     const PendingReset& reset) {
  core::Json obj = core::Json::object();
  obj["everything"] = reset.Everything;
  if (!reset.Also.empty()) obj["also"] = reset.Also;
  return Write(home, kResetFile, obj);
}

}  // namespace lumbra::datadir
