#include "library/ingest/import_organise.h"
#include "library/ingest/import_organise_internal.h"

#include <map>
#include <set>

#include "core/id.h"
#include "library/catalogue/folders_internal.h"
#include "library/catalogue/import_map_internal.h"
#include "library/catalogue/tag_maker.h"
#include "library/catalogue/tag_maker_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

// The name of an imported folder that cleans to nothing.
constexpr std::string_view kNoFolderName = "—";

}  // namespace

core::Result<std::set<std::string>> folderIDs(sqlitedb::Conn& conn,
                                              const core::Context& ctx) {
  auto rows = conn.Query(ctx, "SELECT id FROM folders");
  if (!rows) return core::Fail(sqlitedb::Wrap("folders", rows.error()));
  std::set<std::string> out;
  for (const auto& row : rows->rows) out.insert(sqlitedb::AsString(row[0]));
  return out;
}

core::Result<void> AddImportedFolders(
    Library& lib, const core::Context& ctx, std::string_view source_id,
    const std::vector<Folder>& folders,
    const std::vector<ImportMapping>& mappings) {
  if (folders.empty() && mappings.empty()) return {};
  core::Time now = core::ToMilli(internal::Now(lib));
  return internal::Change(lib, ctx, changeFolders, [&]() -> core::Result<Ids> {
    sqlitedb::Conn& db = internal::Writer(lib);
    auto known = folderIDs(db, ctx);
    if (!known) return core::Fail(known.error());
    std::map<std::string, int64_t> next;  // parent id ("" top) -> position
    std::vector<sqlitedb::Statement> statements;
    for (const Folder& given : folders) {
      Folder f = given;
      if (!known->contains(f.ParentID)) f.ParentID.clear();
      auto at = next.find(f.ParentID);
      if (at == next.end()) {
        auto pos = nextPosition(db, ctx, f.ParentID);
        if (!pos) return core::Fail(pos.error());
        at = next.emplace(f.ParentID, *pos).first;
      }
      f.Position = at->second++;
      f.Name = cleanNameLogged("folder", f.Name, kNameLimit);
      if (f.Name.empty()) f.Name = std::string(kNoFolderName);
      if (f.ID.empty()) f.ID = core::NewID(now);
      if (f.CreatedAt == core::Time{}) f.CreatedAt = now;
      f.UpdatedAt = now;
      f.CoverItemID.clear();
      known->insert(f.ID);
      statements.push_back(insertFolder(f));
    }
    for (const ImportMapping& m : mappings) {
      statements.push_back(upsertMapping(source_id, m, now));
    }
    auto done = db.Transaction(ctx, statements);
    if (!done) return core::Fail(sqlitedb::Wrap("import folders", done.error()));
    return Ids();
  });
}

core::Result<void> GroupTags(Library& lib, const core::Context& ctx,
                             std::string_view group_id,
                             const std::vector<std::string>& names,
                             bool only_ungrouped) {
  core::Time now = core::ToMilli(internal::Now(lib));
  std::string sql = "UPDATE tags SET group_id = ?, updated_at = ? WHERE id = ?";
  if (only_ungrouped) sql += " AND group_id IS NULL";
  return internal::Change(lib, ctx, changeTags, [&]() -> core::Result<Ids> {
    auto done = internal::Writer(lib).InTransaction(
        ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          bool made = false;
          auto tags = ensureTags(tx, names, now, &made);
          if (!tags) return core::Fail(tags.error());
          for (const NamedTag& tag : *tags) {
            auto r = tx.Exec(sql, {sqlitedb::Value(group_id),
                                   sqlitedb::MS(now), sqlitedb::Value(tag.ID)});
            if (!r) return core::Fail(r.error());
          }
          return {};
        });
    if (!done) return core::Fail(sqlitedb::Wrap("group tags", done.error()));
    return Ids();
  });
}

core::Result<void> StarTags(Library& lib, const core::Context& ctx,
                            const std::vector<std::string>& names, bool star) {
  if (names.empty()) return {};
  core::Time now = core::ToMilli(internal::Now(lib));
  return internal::Change(lib, ctx, changeTags, [&]() -> core::Result<Ids> {
    auto done = internal::Writer(lib).InTransaction(
        ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          if (star) {
            bool made = false;
            auto tags = ensureTags(tx, names, now, &made);
            if (!tags) return core::Fail(tags.error());
            for (const NamedTag& tag : *tags) {
              auto r = tx.Exec(
                  "UPDATE tags SET starred = 1, updated_at = ? WHERE id = ?",
                  {sqlitedb::MS(now), sqlitedb::Value(tag.ID)});
              if (!r) return core::Fail(r.error());
            }
            return {};
          }
          for (const std::string& given : names) {
            std::string name = CleanName(given, kNameLimit);
            if (name.empty()) continue;
            // The name column compares without regard to case (NOCASE).
            auto r = tx.Exec(
                "UPDATE tags SET starred = 0, updated_at = ? WHERE name = ?",
                {sqlitedb::MS(now), sqlitedb::Value(name)});
            if (!r) return core::Fail(r.error());
          }
          return {};
        });
    if (!done) return core::Fail(sqlitedb::Wrap("star tags", done.error()));
    return Ids();
  });
}

}  // namespace lumbra::library
