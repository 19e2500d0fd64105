#include "library/catalogue/smart_folders.h"
#include "library/catalogue/smart_folders_internal.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "core/format.h"
#include "core/id.h"
#include "core/json.h"
#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/catalogue/item_rows.h"
#include "library/library.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "library/model/setlist.h"
#include "library/model/setlist_internal.h"
#include "library/model/item_reads_internal.h"
#include "library/model/smart_rows_internal.h"
#include "library/catalogue/import_map_internal.h"
#include "rules/rule_json.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

constexpr std::string_view kNoun = kSmartFolderNoun;

// The name of an imported smart folder whose name cleans to nothing.
constexpr std::string_view kNoName = "—";


std::string label(std::string_view id) {
  return std::string(kNoun) + " " + std::string(id);
}


// Refuses rules that cannot be stored: no JSON object, or a "rule" member
// that fails Check. An "eagle" member is kept as it came.
core::Result<void> checkRules(std::string_view id, std::string_view rules) {
  auto json = rules::ParseBounded(rules);
  if (!json || !json->is_object()) {
    std::string why = json ? "not a JSON object" : json.error().Message();
    return core::Fail(core::Errorf("%s %s: rules: %s: %w", kNoun, id, why,
                                   core::ErrInvalidRequest));
  }
  if (core::FindKey(*json, "rule") == nullptr) return {};
  rules::Decoded decoded = rules::Decode(rules, nullptr);
  if (decoded.Err) {
    return core::Fail(core::Errorf("%s %s: rules: %s: %w", kNoun, id,
                                   decoded.Err->Message(),
                                   core::ErrInvalidRequest));
  }
  if (auto ok = decoded.Rule.Check(); !ok) {
    return core::Fail(core::Errorf("%s %s: %w", kNoun, id, ok.error()));
  }
  return {};
}

// The next free position among the children of the parent ("" for the top
// level) on the writer.
core::Result<int64_t> nextSmartPosition(sqlitedb::Conn& db,
                                        const core::Context& ctx,
                                        std::string_view parent_id) {
  auto rows = db.Query(ctx,
                       "SELECT coalesce(max(position) + 1, 0) FROM "
                       "smart_folders WHERE parent_id IS ?",
                       {sqlitedb::Nullable(parent_id)});
  if (!rows) return core::Fail(sqlitedb::Wrap("smart folders", rows.error()));
  if (rows->rows.empty()) return 0;
  return sqlitedb::AsInt(rows->rows[0][0]);
}

}  // namespace

core::Result<void> changeSmart(
    Library& lib, const core::Context& ctx,
    const std::function<core::Result<void>()>& write) {
  return internal::Change(lib, ctx, changeSmartFile,
                          [&]() -> core::Result<Ids> {
                            if (auto r = write(); !r)
                              return core::Fail(r.error());
                            return Ids();
                          });
}


core::Result<std::vector<SmartFolder>> SmartFolders(const Library& lib,
                                                    const core::Context& ctx) {
  return SmartFoldersOn(internal::Reader(lib, ctx), ctx);
}

rules::FolderResolver folderResolver(const Library& lib,
                                     const core::Context& ctx) {
  return [&lib, ctx](std::string_view kind,
                     std::string_view id) -> std::string {
    if (kind != "folder") return "";
    std::string name;
    auto r = eachRow(internal::Reader(lib, ctx), ctx, "import map",
                     "SELECT f.name FROM import_map AS m JOIN folders AS f ON "
                     "f.id = m.kov_id WHERE m.kind = 'folder' AND m.ext_id = ? "
                     "ORDER BY m.source_id LIMIT 1",
                     {sqlitedb::Value(id)},
                     [&](const sqlitedb::Row& row) { name = row.Text(0); });
    return r ? name : "";
  };
}

rules::Decoded SmartFolderRule(const Library& lib, const core::Context& ctx,
                               const SmartFolder& folder) {
  return rules::Decode(folder.Rules, folderResolver(lib, ctx));
}


core::Result<SmartFolder> CreateSmartFolder(Library& lib,
                                            const core::Context& ctx,
                                            std::string_view name,
                                            std::string_view parent_id,
                                            const rules::Rule& rule) {
  core::Time now = core::ToMilli(internal::Now(lib));
  SmartFolder made;
  made.ID = core::NewID(now);
  made.ParentID = std::string(parent_id);
  made.Name = cleanNameLogged(kNoun, name, kNameLimit);
  made.Rules = rules::Encode(rule);
  made.CreatedAt = now;
  made.UpdatedAt = now;
  if (made.Name.empty()) {
    return core::Fail(
        core::Errorf("smart folder: empty name: %w", core::ErrInvalidRequest));
  }
  if (auto ok = rule.Check(); !ok) {
    return core::Fail(core::Errorf("smart folder: %w", ok.error()));
  }
  auto r = changeSmart(lib, ctx, [&]() -> core::Result<void> {
    auto pos = nextSmartPosition(internal::Writer(lib), ctx, made.ParentID);
    if (!pos) return core::Fail(pos.error());
    made.Position = *pos;
    auto st = insertSmartFolder(made);
    auto done = internal::Writer(lib).Exec(ctx, st.sql, st.args);
    if (!done)
      return core::Fail(sqlitedb::Wrap(label(made.Name), done.error()));
    return {};
  });
  if (!r) return core::Fail(r.error());
  return made;
}

core::Result<void> MoveSmartFolder(Library& lib, const core::Context& ctx,
                                   std::string_view id,
                                   std::string_view parent_id, int64_t index) {
  std::string moved(id);
  std::string parent(parent_id);
  return changeSmart(lib, ctx, [&]() -> core::Result<void> {
    auto all = SmartFoldersOn(internal::Writer(lib), ctx);
    if (!all) return core::Fail(all.error());
    std::unordered_map<std::string, std::string> parents;
    for (const auto& f : *all) parents[f.ID] = f.ParentID;
    // The walk stops after more steps than there are smart folders, so that
    // a loop in stored parents cannot hang it.
    std::string at = parent;
    for (size_t steps = 0; !at.empty() && steps <= parents.size(); ++steps) {
      if (at == moved) {
        return core::Fail(core::Errorf("smart folder %s: into itself: %w",
                                       moved, core::ErrInvalidRequest));
      }
      auto it = parents.find(at);
      if (it == parents.end()) break;
      at = it->second;
    }
    Ids siblings;
    for (const auto& f : *all) {
      if (f.ParentID == parent && f.ID != moved) siblings.push_back(f.ID);
    }
    int64_t place =
        std::clamp<int64_t>(index, 0, static_cast<int64_t>(siblings.size()));
    siblings.insert(siblings.begin() + place, moved);

    // One transaction: a move never stops halfway with the smart folder
    // under its new parent and its siblings numbered only in part.
    std::optional<core::Error> failed;
    auto done = internal::Writer(lib).InTransaction(
        ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          auto up = tx.Exec(
              "UPDATE smart_folders SET parent_id = ?, updated_at = ? "
              "WHERE id = ?",
              {sqlitedb::Nullable(parent), sqlitedb::MS(internal::Now(lib)),
               sqlitedb::Value(moved)});
          if (auto r = one(up, label(moved)); !r) {
            failed = r.error();
            return core::Fail(r.error());
          }
          for (size_t i = 0; i < siblings.size(); ++i) {
            auto pos = tx.Exec(
                "UPDATE smart_folders SET position = ? WHERE id = ?",
                {static_cast<int64_t>(i), sqlitedb::Value(siblings[i])});
            if (!pos) {
              failed = sqlitedb::Wrap(label(siblings[i]), pos.error());
              return core::Fail(*failed);
            }
          }
          return {};
        });
    if (failed) return core::Fail(*failed);
    if (!done) return core::Fail(sqlitedb::Wrap(label(moved), done.error()));
    return {};
  });
}

core::Result<void> UpdateSmartFolder(Library& lib, const core::Context& ctx,
                                     std::string_view id,
                                     const SmartFolderPatch& patch) {
  std::string key(id);
  SetList sets;
  if (auto r = sets.name(kNoun, key, patch.Name, kNameLimit); !r) {
    return core::Fail(r.error());
  }
  if (patch.Icon) sets.val("icon", *patch.Icon);
  if (patch.Color) sets.val("color", *patch.Color);
  if (patch.Rules) {
    if (auto r = checkRules(key, *patch.Rules); !r)
      return core::Fail(r.error());
    sets.val("rules", *patch.Rules);
  }
  if (sets.empty()) return {};
  return changeSmart(lib, ctx, [&]() -> core::Result<void> {
    SetList all = sets;
    all.val("updated_at", sqlitedb::MS(internal::Now(lib)));
    return one(all.exec(ctx, internal::Writer(lib), "smart_folders", key),
               label(key));
  });
}

core::Result<void> DeleteSmartFolder(Library& lib, const core::Context& ctx,
                                     std::string_view id) {
  std::string key(id);
  return changeSmart(lib, ctx, [&]() -> core::Result<void> {
    return one(internal::Writer(lib).Exec(
                   ctx, "DELETE FROM smart_folders WHERE id = ?",
                   {sqlitedb::Value(key)}),
               label(key));
  });
}

core::Result<void> AddImportedSmartFolders(
    Library& lib, const core::Context& ctx, std::string_view source_id,
    const std::vector<SmartFolder>& folders,
    const std::vector<ImportMapping>& mappings) {
  if (folders.empty() && mappings.empty()) return {};
  core::Time now = core::ToMilli(internal::Now(lib));
  std::string source(source_id);
  return changeSmart(lib, ctx, [&]() -> core::Result<void> {
    auto existing = SmartFoldersOn(internal::Writer(lib), ctx);
    if (!existing) return core::Fail(existing.error());
    std::set<std::string> known;
    std::map<std::string, int64_t> next;  // parent id ("" top) -> position
    for (const auto& f : *existing) {
      known.insert(f.ID);
      int64_t& n = next[f.ParentID];
      n = std::max(n, f.Position + 1);
    }
    std::vector<sqlitedb::Statement> statements;
    for (const SmartFolder& given : folders) {
      SmartFolder f = given;
      if (!known.contains(f.ParentID)) f.ParentID.clear();
      f.Position = next[f.ParentID]++;
      if (f.ID.empty()) f.ID = core::NewID(now);
      f.Name = cleanNameLogged(kNoun, f.Name, kNameLimit);
      if (f.Name.empty()) f.Name = std::string(kNoName);
      if (f.CreatedAt == core::Time{}) f.CreatedAt = now;
      f.UpdatedAt = now;
      known.insert(f.ID);
      statements.push_back(insertSmartFolder(f));
    }
    for (const ImportMapping& m : mappings) {
      statements.push_back(upsertMapping(source, m, now));
    }
    auto done = internal::Writer(lib).Transaction(ctx, statements);
    if (!done) {
      return core::Fail(sqlitedb::Wrap("import smart folders", done.error()));
    }
    return {};
  });
}

}  // namespace lumbra::library
