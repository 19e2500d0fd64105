#include "library/catalogue/quick_access.h"
#include "library/catalogue/quick_access_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "atomicfile/errors.h"
#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/json.h"
#include "library/library_internal.h"
#include "library/model/events.h"
#include "library/library.h"
#include "library/catalogue/tags.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

std::string quickPath(const Library& lib) {
  return lib.Dir() + "/" + std::string(kQuickAccessFile);
}

// Whether the list's file is there: false when nothing is at the path; a
// symbolic link or anything else that is no regular file is refused, so
// that it is neither read through nor replaced.
core::Result<bool> quickFileThere(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    int code = errno;
    if (code == ENOENT) return false;
    return core::Fail(atomicfile::PathError("lstat", path, code));
  }
  if (S_ISLNK(st.st_mode)) {
    return core::Fail(core::Errorf("%s is a symbolic link: %w", path,
                                   core::ErrInvalidRequest));
  }
  if (!S_ISREG(st.st_mode)) {
    return core::Fail(core::Errorf("%s is not a regular file: %w", path,
                                   core::ErrInvalidRequest));
  }
  return true;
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

// The (type, id) entries of an Eagle import's stored state, read as the
// object {"quickAccess": [{"type": text, "id": text}, ...]} (keys in any
// letter case, a null read as empty). A state that does not decode that way
// gives nullopt: none of its entries is used.
std::optional<std::vector<std::pair<std::string, std::string>>> eagleEntries(
    const std::string& state) {
  auto doc = core::ParseJSON(state);
  if (!doc || !doc->is_object()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  const core::Json* quick = core::FindKey(*doc, "quickAccess");
  if (quick == nullptr || quick->is_null()) return out;
  if (!quick->is_array()) return std::nullopt;
  // A text field: null and a missing key read as "", anything else but a
  // text fails the whole state.
  auto text = [](const core::Json& obj,
                 std::string_view key) -> std::optional<std::string> {
    const core::Json* v = core::FindKey(obj, key);
    if (v == nullptr || v->is_null()) return std::string();
    if (!v->is_string()) return std::nullopt;
    return v->get<std::string>();
  };
  for (const core::Json& e : *quick) {
    if (e.is_null()) continue;
    if (!e.is_object()) return std::nullopt;
    auto type = text(e, "type");
    auto id = text(e, "id");
    if (!type || !id) return std::nullopt;
    out.emplace_back(std::move(*type), std::move(*id));
  }
  return out;
}

void addOnce(std::vector<Pin>& pins, Pin pin) {
  if (std::find(pins.begin(), pins.end(), pin) == pins.end()) {
    pins.push_back(std::move(pin));
  }
}

// The list in the file at path; nullopt when no file is there.
core::Result<std::optional<std::vector<Pin>>> readPins(
    const std::string& path) {
  auto there = quickFileThere(path);
  if (!there) return core::Fail(there.error());
  if (!*there) return std::optional<std::vector<Pin>>();
  // Read without following a link: one swapped in since the look above
  // fails the read instead of counting as a missing file.
  auto text = atomicfile::ReadSmall(path, kQuickAccessLimit);
  if (!text) return core::Fail(text.error());
  auto pins = decodePins(path, *text);
  if (!pins) return core::Fail(pins.error());
  return std::optional<std::vector<Pin>>(std::move(*pins));
}

// Writes the list whole to path; the library's lock is held by the caller.
core::Result<void> writePins(const std::string& path,
                             const std::vector<Pin>& pins) {
  if (auto there = quickFileThere(path); !there) {
    return core::Fail(there.error());
  }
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
  return atomicfile::WriteJSON(path, doc, 0644);
}

// Runs fn under the library's lock (a change without flags or ids, so the
// file is never written while another change runs), then announces "quick"
// when it succeeded.
core::Result<void> withQuickFile(Library& lib, const core::Context& ctx,
                                 const std::function<core::Result<void>()>& fn) {
  auto r = internal::Change(lib, ctx, 0,
                            [&]() -> core::Result<std::vector<std::string>> {
                              if (auto done = fn(); !done)
                                return core::Fail(done.error());
                              return std::vector<std::string>();
                            });
  if (!r) return r;
  ContentChanged ev;
  ev.Library = lib.ID();
  ev.What = "quick";
  core::Publish(internal::EventBus(lib), ev);
  return {};
}

}  // namespace

core::Result<std::vector<Pin>> QuickAccess(Library& lib,
                                           const core::Context& ctx) {
  auto pins = readPins(quickPath(lib));
  if (!pins) return core::Fail(pins.error());
  if (pins->has_value()) return std::move(**pins);
  std::vector<Pin> seeded = eaglePins(lib, ctx);
  if (seeded.empty()) return seeded;
  // Seeded under the lock only while there is still no file: a SetPinned
  // since the look above wrote one, and its pin stands.
  const std::string path = quickPath(lib);
  auto r = withQuickFile(lib, ctx, [&]() -> core::Result<void> {
    auto again = readPins(path);
    if (!again) return core::Fail(again.error());
    if (again->has_value()) {
      seeded = std::move(**again);
      return {};
    }
    return writePins(path, seeded);
  });
  if (!r) return core::Fail(r.error());
  return seeded;
}

core::Result<void> SetQuickAccess(Library& lib, const core::Context& ctx,
                                  const std::vector<Pin>& pins) {
  std::string path = quickPath(lib);
  return withQuickFile(lib, ctx, [&] { return writePins(path, pins); });
}

core::Result<void> SetPinned(Library& lib, const core::Context& ctx,
                             std::string_view kind, std::string_view id,
                             bool on) {
  std::string path = quickPath(lib);
  // Read, edited and written under one hold of the lock, so that two
  // concurrent edits both stand. A missing file starts from the Eagle
  // entries, as QuickAccess would have written them.
  return withQuickFile(lib, ctx, [&]() -> core::Result<void> {
    auto read = readPins(path);
    if (!read) return core::Fail(read.error());
    std::vector<Pin> pins =
        read->has_value() ? std::move(**read) : eaglePins(lib, ctx);
    std::erase_if(pins,
                  [&](const Pin& p) { return p.Kind == kind && p.ID == id; });
    if (on) pins.push_back({std::string(kind), std::string(id)});
    return writePins(path, pins);
  });
}

std::vector<Pin> eaglePins(Library& lib, const core::Context& ctx) {
  std::vector<Pin> out;
  sqlitedb::Conn& db = internal::Reader(lib, ctx);
  // The import sources newest first: by update time, then id.
  auto sources = db.Query(ctx,
                          "SELECT id, state FROM import_sources WHERE kind = "
                          "'eagle' ORDER BY updated_at DESC, id");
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
    auto entries = eagleEntries(sqlitedb::AsString(row[1]));
    if (!entries) continue;
    for (const auto& [type, ext] : *entries) {
      if (type == "folder") {
        std::string id = mapped(source, "folder", ext);
        if (!id.empty()) addOnce(out, {"folder", id});
      } else if (type == "smartFolder" || type == "smart-folder") {
        std::string id = mapped(source, "smart", ext);
        if (!id.empty()) addOnce(out, {"smart", id});
      } else if (type == "tag") {
        // TagByName cleans the name and compares ASCII letters in either
        // case, as every lookup of a tag by its name does.
        auto tag = TagByName(lib, ctx, ext);
        if (tag) addOnce(out, {"tag", tag->ID});
      }
    }
  }
  return out;
}

}  // namespace lumbra::library
