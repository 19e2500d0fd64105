#include "library/sidecar/smart_text.h"
#include "library/sidecar/smart_text_internal.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "atomicfile/read.h"
#include "core/format.h"
#include "core/json.h"
#include "library/model/sidecar_keys_internal.h"
#include "library/model/smart_rows.h"
#include "library/model/smart_rows_internal.h"
#include "library/model/sidecars.h"
#include "rules/rule_json.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The rules text as a JSON value; {} when it is empty or no JSON, so that one
// damaged row never keeps the whole file from being written. A value nested
// deeper than any rule counts as no JSON: writing it out would exhaust the
// stack.
core::Json rulesValue(const std::string& rules) {
  auto json = rules::ParseBounded(rules);
  if (!json || json->is_null()) return core::Json::object();
  return std::move(*json);
}

// Whether the value nests arrays and objects deeper than rules::ParseBounded
// lets a rules document nest. Walked without recursion, so that no file can
// exhaust the stack here.
bool tooDeep(const core::Json& value) {
  std::vector<std::pair<const core::Json*, int>> stack = {{&value, 1}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    if (depth > rules::kMaxJSONDepth) return true;
    for (const core::Json& child : *v) stack.emplace_back(&child, depth + 1);
  }
  return false;
}

// The entries of a member that must be a list of objects; none when the
// member is missing or null.
core::Result<std::vector<const core::Json*>> entries(const core::Json& doc,
                                                     std::string_view key) {
  std::vector<const core::Json*> out;
  const core::Json* list = core::FindKey(doc, key);
  if (list == nullptr || list->is_null()) return out;
  if (!list->is_array()) {
    return core::Fail(core::Errorf("key %q: want a list", key));
  }
  for (size_t i = 0; i < list->size(); ++i) {
    const core::Json& e = (*list)[i];
    if (!e.is_object()) {
      return core::Fail(core::Errorf("%s entry %d: want an object", key,
                                     static_cast<int>(i)));
    }
    out.push_back(&e);
  }
  return out;
}

}  // namespace

core::Result<std::string> smartFoldersText(sqlitedb::Conn& conn,
                                           const core::Context& ctx) {
  auto folders = SmartFoldersOn(conn, ctx);
  if (!folders) return core::Fail(folders.error());
  auto filters = SavedFiltersOn(conn, ctx);
  if (!filters) return core::Fail(filters.error());

  core::Json list = core::Json::array();
  for (const SmartFolder& f : *folders) {
    core::Json o = core::Json::object();
    o["id"] = f.ID;
    core::PutOmitEmpty(o, "parentId", f.ParentID);
    o["position"] = f.Position;
    o["name"] = f.Name;
    core::PutOmitEmpty(o, "icon", f.Icon);
    core::PutOmitEmpty(o, "color", f.Color);
    o["rules"] = rulesValue(f.Rules);
    putTime(o, "createdAt", f.CreatedAt);
    putTime(o, "updatedAt", f.UpdatedAt);
    list.push_back(std::move(o));
  }
  core::Json saved = core::Json::array();
  for (const SavedFilter& f : *filters) {
    core::Json o = core::Json::object();
    o["id"] = f.ID;
    o["name"] = f.Name;
    o["query"] = f.Query;
    o["position"] = f.Position;
    putTime(o, "createdAt", f.CreatedAt);
    saved.push_back(std::move(o));
  }
  core::Json doc = core::Json::object();
  doc["version"] = 1;
  doc["smartFolders"] = std::move(list);
  core::PutOmitEmpty(doc, "savedFilters", std::move(saved));
  return core::EncodeJSONFile(doc);
}

core::Result<int64_t> rebuildSmartFolders(std::string_view dir,
                                          const StatementSink& add) {
  const std::string file(kSmartKey);
  auto fail = [&](const core::Error& err) {
    return core::Fail(core::Errorf("library: %s: %w", file, err));
  };
  auto text = atomicfile::ReadSmall(std::string(dir) + "/" + file, kSmartFileLimit);
  if (!text) {
    if (core::Is(text.error(), core::ErrNotFound)) return 0;
    return fail(text.error());
  }
  // Any depth: an entry's rules too deep to keep are dropped below, one by
  // one, and the value is only read in place, never copied or written out.
  auto doc = core::ParseJSON(*text, std::numeric_limits<int>::max());
  if (!doc) return fail(doc.error());
  if (!doc->is_object()) return fail(core::Error("not a JSON object"));
  auto folders = entries(*doc, "smartFolders");
  if (!folders) return fail(folders.error());
  auto filters = entries(*doc, "savedFilters");
  if (!filters) return fail(filters.error());

  // Every entry is read before anything is queued: a file with a bad entry
  // restores nothing rather than part of itself.
  std::vector<SmartFolder> smart;
  for (size_t i = 0; i < folders->size(); ++i) {
    jsonReader r(*(*folders)[i],
                 core::Sprintf("smartFolders entry %d", static_cast<int>(i)));
    SmartFolder f;
    r.text("id", f.ID);
    r.text("parentId", f.ParentID);
    r.integer("position", f.Position);
    r.text("name", f.Name);
    r.text("icon", f.Icon);
    r.text("color", f.Color);
    // Rules too deep to be written out again are restored as none ({}).
    // The others are written as the program stores JSON ("<", ">" and "&"
    // escaped, as the file has them), so that the restored column holds the
    // text it held before.
    if (const core::Json* given = r.find("rules"); given && tooDeep(*given)) {
      f.Rules = "{}";
    } else if (given) {
      f.Rules = core::EncodeJSON(*given);
    }
    r.time("createdAt", f.CreatedAt);
    r.time("updatedAt", f.UpdatedAt);
    if (auto ok = r.err(); !ok) return fail(ok.error());
    smart.push_back(std::move(f));
  }
  std::vector<SavedFilter> saved;
  for (size_t i = 0; i < filters->size(); ++i) {
    jsonReader r(*(*filters)[i],
                 core::Sprintf("savedFilters entry %d", static_cast<int>(i)));
    SavedFilter f;
    r.text("id", f.ID);
    r.text("name", f.Name);
    r.text("query", f.Query);
    r.integer("position", f.Position);
    r.time("createdAt", f.CreatedAt);
    if (auto ok = r.err(); !ok) return fail(ok.error());
    saved.push_back(std::move(f));
  }

  // An entry that the table cannot take (no id, an id met before, no time)
  // would fail the repair's whole batch: it is left out, and so are the
  // parent links to it.
  std::set<std::string> restored;
  for (SmartFolder& f : smart) {
    if (f.ID.empty() || restored.contains(f.ID)) continue;
    if (f.CreatedAt == core::Time{}) f.CreatedAt = f.UpdatedAt;
    if (f.UpdatedAt == core::Time{}) f.UpdatedAt = f.CreatedAt;
    if (f.CreatedAt == core::Time{}) continue;
    if (!restored.contains(f.ParentID)) f.ParentID.clear();
    restored.insert(f.ID);
    add(insertSmartFolder(f));
  }
  for (const SavedFilter& f : saved) {
    // A filter without a creation time is written with NULL there, which the
    // table's NOT NULL rule makes the insert skip.
    add(
        {"INSERT OR IGNORE INTO saved_filters (id, name, query, position, "
         "created_at) VALUES (?,?,?,?,?)",
         {sqlitedb::Value(f.ID), sqlitedb::Value(f.Name),
          sqlitedb::Value(filterQuery(f.Query)), f.Position,
          sqlitedb::MS(f.CreatedAt)}});
  }
  return static_cast<int64_t>(folders->size());
}

}  // namespace lumbra::library
