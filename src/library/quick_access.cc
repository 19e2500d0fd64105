#include "library/quick_access.h"

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "atomicfile/errors.h"
#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/json.h"
#include "library/events.h"
#include "library/library.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

std::string quickPath(const Library& lib) {
  return lib.Dir() + "/" + std::string(kQuickAccessFile);
}

bool missingFile(const core::Error& err) {
  const auto* f = err.As<atomicfile::PathFailure>();
  return f != nullptr && f->code == ENOENT;
}

// The pins of the file's text; a text that is no JSON object, or pins that
// are no list of {"kind", "id"} texts, is refused.
core::Result<std::vector<Pin>> decodePins(const std::string& path,
                                          const std::string& text) {
  auto doc = core::ParseJSON(text);
  if (!doc) return core::Fail(core::Wrap(doc.error(), path));
  if (!doc->is_object()) {
    return core::Fail(core::Errorf("%s: not an object: %w", path,
                                   core::ErrInvalidRequest));
  }
  std::vector<Pin> out;
  const core::Json* pins = core::FindKey(*doc, "pins");
  if (pins == nullptr || pins->is_null()) return out;
  if (!pins->is_array()) {
    return core::Fail(core::Errorf("%s: \"pins\" is not a list: %w", path,
                                   core::ErrInvalidRequest));
  }
  for (const core::Json& p : *pins) {
    const core::Json* kind = p.is_object() ? core::FindKey(p, "kind") : nullptr;
    const core::Json* id = p.is_object() ? core::FindKey(p, "id") : nullptr;
    if (kind == nullptr || id == nullptr || !kind->is_string() ||
        !id->is_string()) {
      return core::Fail(core::Errorf("%s: a pin without kind and id: %w", path,
                                     core::ErrInvalidRequest));
    }
    out.push_back({kind->get<std::string>(), id->get<std::string>()});
  }
  return out;
}

void addOnce(std::vector<Pin>& pins, Pin pin) {
  if (std::find(pins.begin(), pins.end(), pin) == pins.end()) {
    pins.push_back(std::move(pin));
  }
}

}  // namespace

core::Result<std::vector<Pin>> QuickAccess(Library& lib,
                                           const core::Context& ctx) {
  std::string path = quickPath(lib);
  auto text = atomicfile::ReadSmall(path, kQuickAccessLimit);
  if (text) return decodePins(path, *text);
  if (!missingFile(text.error())) return core::Fail(text.error());
  std::vector<Pin> seeded = eaglePins(lib, ctx);
  if (seeded.empty()) return seeded;
  if (auto r = SetQuickAccess(lib, ctx, seeded); !r) return core::Fail(r.error());
  return seeded;
}

core::Result<void> SetQuickAccess(Library& lib, const core::Context& ctx,
                                  const std::vector<Pin>& pins) {
  core::Json list = core::Json::array();
  for (const Pin& p : pins) {
    core::Json o = core::Json::object();
    o["kind"] = p.Kind;
    o["id"] = p.ID;
    list.push_back(std::move(o));
  }
  core::Json doc = core::Json::object();
  doc["version"] = 1;
  doc["pins"] = std::move(list);
  // A change without flags or ids: the library's lock and nothing else, so
  // the write never overlaps another change.
  auto r = lib.change(ctx, 0, [&]() -> core::Result<std::vector<std::string>> {
    auto w = atomicfile::WriteJSON(quickPath(lib), doc, 0644);
    if (!w) return core::Fail(w.error());
    return std::vector<std::string>();
  });
  if (!r) return r;
  ContentChanged ev;
  ev.Library = lib.ID();
  ev.What = "quick";
  core::Publish(lib.bus(), ev);
  return {};
}

core::Result<void> SetPinned(Library& lib, const core::Context& ctx,
                             std::string_view kind, std::string_view id,
                             bool on) {
  auto pins = QuickAccess(lib, ctx);
  if (!pins) return core::Fail(pins.error());
  std::erase_if(*pins, [&](const Pin& p) { return p.Kind == kind && p.ID == id; });
  if (on) pins->push_back({std::string(kind), std::string(id)});
  return SetQuickAccess(lib, ctx, *pins);
}

std::vector<Pin> eaglePins(Library& lib, const core::Context& ctx) {
  std::vector<Pin> out;
  sqlitedb::Conn& db = lib.rd(ctx);
  auto sources = db.Query(ctx,
                          "SELECT id, state FROM import_sources WHERE kind = "
                          "'eagle' ORDER BY created_at DESC, id DESC");
  if (!sources) return out;
  // The id the import gave to an Eagle folder or smart folder, or "".
  auto mapped = [&](const std::string& source, const char* kind,
                    const std::string& ext) -> std::string {
    auto rows = db.Query(ctx,
                         "SELECT kov_id FROM import_map WHERE source_id = ? "
                         "AND kind = ? AND ext_id = ?",
                         {sqlitedb::Value(source), sqlitedb::Value(kind),
                          sqlitedb::Value(ext)});
    if (!rows || rows->rows.empty()) return "";
    return sqlitedb::AsString(rows->rows[0][0]);
  };
  for (const auto& row : sources->rows) {
    std::string source = sqlitedb::AsString(row[0]);
    auto state = core::ParseJSON(sqlitedb::AsString(row[1]));
    if (!state || !state->is_object()) continue;
    auto quick = state->find("quickAccess");
    if (quick == state->end() || !quick->is_array()) continue;
    for (const core::Json& e : *quick) {
      if (!e.is_object()) continue;
      auto type = e.find("type");
      auto eid = e.find("id");
      if (type == e.end() || eid == e.end() || !type->is_string() ||
          !eid->is_string()) {
        continue;
      }
      std::string t = type->get<std::string>();
      std::string ext = eid->get<std::string>();
      if (t == "folder") {
        std::string id = mapped(source, "folder", ext);
        if (!id.empty()) addOnce(out, {"folder", id});
      } else if (t == "smartFolder" || t == "smart-folder") {
        std::string id = mapped(source, "smart", ext);
        if (!id.empty()) addOnce(out, {"smart", id});
      } else if (t == "tag") {
        auto tag = db.Query(ctx, "SELECT id FROM tags WHERE name = ? LIMIT 1",
                            {sqlitedb::Value(ext)});
        if (tag && !tag->rows.empty()) {
          addOnce(out, {"tag", sqlitedb::AsString(tag->rows[0][0])});
        }
      }
    }
  }
  return out;
}

}  // namespace lumbra::library
