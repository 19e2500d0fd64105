#include "library/ingest/import_items.h"
#include "library/ingest/import_items_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "atomicfile/file.h"
#include "core/format.h"
#include "core/id.h"
#include "core/strings.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/import_map_internal.h"
#include "library/catalogue/palettes_internal.h"
#include "library/catalogue/tag_maker.h"
#include "library/catalogue/tag_maker_internal.h"
#include "library/catalogue/tags.h"
#include "library/derived/annotations_internal.h"
#include "library/fts_internal.h"
#include "library/fts_rows_internal.h"
#include "library/ingest/import_organise_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// What the write of a batch decided for one entry.
struct Placed {
  std::string id;      // the item it became or matched
  bool existing = false;
};

// Fails unless every new managed entry's staged file is there: a row must
// never name a file that is gone.
core::Result<void> checkStaged(Library& lib, const std::vector<Imported>& in) {
  for (const Imported& e : in) {
    const Item& it = e.Item;
    if (auto r = sqlitedb::ValidID(it.ID); !r) {
      return core::Fail(core::Errorf("import: %w", r.error()));
    }
    if (it.Storage != kManaged) continue;
    auto path =
        internal::OwnedPath(lib, it.ID, lib.ItemDir(it.ID) + "/" + it.RelPath);
    struct stat st;
    if (!path || it.RelPath.empty() || ::lstat(path->c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
      return core::Fail(core::Errorf("import %s: the staged file is gone: %w",
                                     it.ID, core::ErrNotFound));
    }
  }
  return {};
}

}  // namespace

std::string importedName(std::string_view name, std::string_view file_name) {
  std::string out = cleanNameLogged("item", name, kItemNameLimit);
  if (!out.empty()) return out;
  size_t dot = file_name.rfind('.');
  if (dot != std::string_view::npos) {
    out = cleanNameLogged("item", file_name.substr(0, dot), kItemNameLimit);
  }
  if (out.empty()) out = cleanNameLogged("item", file_name, kItemNameLimit);
  return out;
}

Item fillImported(Item item, core::Time now) {
  item.Name = importedName(item.Name, item.FileName);
  if (item.AddedAt == core::Time{}) item.AddedAt = now;
  item.UpdatedAt = now;
  item.Rating = std::clamp<int64_t>(item.Rating, 0, 5);
  item.ThumbState = "pending";
  item.Missing = false;
  return item;
}

sqlitedb::Statement membershipStmt(std::string_view item_id,
                                   std::string_view folder_id, core::Time now,
                                   double position) {
  return {"INSERT INTO item_folders (item_id, folder_id, added_at, position) "
          "VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
          {sqlitedb::Value(item_id), sqlitedb::Value(folder_id),
           sqlitedb::MS(now), position}};
}

sqlitedb::Statement acceptTagStmt(std::string_view item_id,
                                  std::string_view tag_id,
                                  std::string_view source, core::Time now) {
  return {"INSERT INTO item_tags (item_id, tag_id, source, state, confidence, "
          "created_at) VALUES (?, ?, ?, 'accepted', 1, ?) "
          "ON CONFLICT (item_id, tag_id) DO UPDATE SET state = 'accepted', "
          "confidence = 1 WHERE item_tags.state = 'suggested'",
          {sqlitedb::Value(item_id), sqlitedb::Value(tag_id),
           sqlitedb::Value(source), sqlitedb::MS(now)}};
}

std::string importTagSource(std::string_view given) {
  return std::string(given.empty() ? kImportTagSource : given);
}

Annotation stampAnnotation(Annotation a, core::Time now) {
  if (a.ID.empty()) a.ID = core::NewID(now);
  if (a.CreatedAt == core::Time{}) a.CreatedAt = now;
  if (a.UpdatedAt == core::Time{}) a.UpdatedAt = a.CreatedAt;
  return a;
}

core::Result<void> runAll(sqlitedb::Tx& tx,
                          const std::vector<sqlitedb::Statement>& sts) {
  for (const sqlitedb::Statement& st : sts) {
    auto r = tx.Exec(st.sql, st.args);
    if (!r) return core::Fail(r.error());
  }
  return {};
}

core::Result<void> acceptTags(sqlitedb::Tx& tx, std::string_view item_id,
                              const std::vector<std::string>& names,
                              std::string_view source, core::Time now,
                              bool* made) {
  if (names.empty()) return {};
  auto tags = ensureTags(tx, names, now, made);
  if (!tags) return core::Fail(tags.error());
  for (const NamedTag& tag : *tags) {
    auto st = acceptTagStmt(item_id, tag.ID, source, now);
    if (auto r = tx.Exec(st.sql, st.args); !r) return core::Fail(r.error());
  }
  return {};
}

core::Result<std::vector<ImportedResult>> AddImported(
    Library& lib, const core::Context& ctx, std::string_view source_id,
    const std::vector<Imported>& entries) {
  if (entries.empty()) return std::vector<ImportedResult>();
  if (auto r = checkStaged(lib, entries); !r) {
    for (const Imported& e : entries) DiscardPrepared(lib, e.Item);
    return core::Fail(r.error());
  }
  // The staged copies reach the device before any row names them.
  if (auto r = atomicfile::SyncVolume(lib.Dir()); !r) {
    for (const Imported& e : entries) DiscardPrepared(lib, e.Item);
    return core::Fail(core::Errorf("import: %w", r.error()));
  }
  core::Time now = core::ToMilli(internal::Now(lib));
  std::vector<Placed> placed;
  bool made = false;

  auto write = [&]() -> core::Result<std::vector<std::string>> {
    placed.assign(entries.size(), {});
    made = false;
    sqlitedb::Conn& db = internal::Writer(lib);
    auto folders = folderIDs(db, ctx);
    if (!folders) return core::Fail(folders.error());
    // Content first matched within the batch, then in the library.
    std::map<std::string, std::string> by_hash;
    std::vector<Item> fresh;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Item& it = entries[i].Item;
      Placed& p = placed[i];
      if (!it.Hash.empty()) {
        if (auto at = by_hash.find(it.Hash); at != by_hash.end()) {
          p = {at->second, true};
          continue;
        }
        auto found = ItemByHashOn(db, ctx, it.Hash);
        if (!found) return core::Fail(found.error());
        if (*found) {
          p = {(*found)->ID, true};
          continue;
        }
        by_hash.emplace(it.Hash, it.ID);
      }
      p = {it.ID, false};
      fresh.push_back(fillImported(it, now));
    }

    std::vector<std::string> changed;
    auto tx = db.InTransaction(ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
      for (size_t start = 0; start < fresh.size(); start += kInsertBatch) {
        size_t end = std::min(fresh.size(), start + kInsertBatch);
        std::vector<Item> part(fresh.begin() + start, fresh.begin() + end);
        auto st = insertItems(part);
        if (auto r = tx.Exec(st.sql, st.args); !r) return core::Fail(r.error());
      }
      std::vector<std::string> fresh_ids;
      for (size_t i = 0; i < entries.size(); ++i) {
        const Imported& e = entries[i];
        const Placed& p = placed[i];
        std::vector<sqlitedb::Statement> sts;
        if (!p.existing) {
          fresh_ids.push_back(p.id);
          std::vector<sqlitedb::Statement> colours = paletteStmts(p.id, e.Palette);
          // A new item has no palette to delete first.
          sts.insert(sts.end(), colours.begin() + 1, colours.end());
          for (const Annotation& a : e.Annotations) {
            sts.push_back(annotationStmt(p.id, stampAnnotation(a, now)));
          }
        }
        for (const std::string& folder : e.Folders) {
          if (!folders->contains(folder)) continue;
          auto pos = e.FolderPositions.find(folder);
          sts.push_back(membershipStmt(
              p.id, folder, now,
              pos == e.FolderPositions.end() ? 0 : pos->second));
        }
        if (auto r = runAll(tx, sts); !r) return r;
        if (auto r = acceptTags(tx, p.id, e.Tags, importTagSource(e.TagSource),
                                now, &made);
            !r) {
          return r;
        }
        if (!e.Mapping.Kind.empty()) {
          ImportMapping m = e.Mapping;
          m.KovID = p.id;
          if (p.existing && (m.Status.empty() || m.Status == "ok")) {
            m.Status = "duplicate";
          }
          auto st = upsertMapping(source_id, m, now);
          if (auto r = tx.Exec(st.sql, st.args); !r) return core::Fail(r.error());
        }
        changed.push_back(p.id);
      }
      // The keyword rows change with the rows they index.
      std::sort(changed.begin(), changed.end());
      changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
      for (const std::string& id : changed) {
        if (auto r = rewriteMetaRow(tx, id); !r) return r;
      }
      return rewriteAnnotationRows(tx, fresh_ids);
    });
    if (!tx) {
      made = false;
      return core::Fail(sqlitedb::Wrap("import", tx.error()));
    }
    return changed;
  };
  auto done = internal::Change(lib, ctx, changeItems | changeBatch, write);

  // What the batch did not take in goes: the staged files of matched
  // entries, and after a failure every staged file no row names.
  for (size_t i = 0; i < entries.size(); ++i) {
    bool matched = i < placed.size() && placed[i].existing;
    if (!done || matched) DiscardPrepared(lib, entries[i].Item);
  }
  if (!done) return core::Fail(done.error());
  if (made) {
    if (auto r = internal::TagsMade(lib, ctx); !r) return core::Fail(r.error());
  }
  std::vector<ImportedResult> out;
  out.reserve(placed.size());
  for (const Placed& p : placed) out.push_back({p.id, p.existing});
  return out;
}

core::Result<std::pair<std::vector<std::string>, std::vector<std::string>>>
ItemFoldersAndTags(Library& lib, const core::Context& ctx, std::string_view id) {
  auto folders = ItemFolders(lib, ctx, id);
  if (!folders) return core::Fail(folders.error());
  auto tags = ItemTags(lib, ctx, id);
  if (!tags) return core::Fail(tags.error());
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const ItemTag& t : *tags) {
    if (t.State != "accepted") continue;
    if (seen.insert(t.Tag.Name).second) names.push_back(t.Tag.Name);
  }
  return std::make_pair(std::move(*folders), std::move(names));
}

core::Result<std::set<std::string>> ItemIDSet(Library& lib,
                                              const core::Context& ctx) {
  auto rows = internal::Reader(lib, ctx).Query(ctx, "SELECT id FROM items");
  if (!rows) return core::Fail(sqlitedb::Wrap("items", rows.error()));
  std::set<std::string> out;
  for (const auto& row : rows->rows) out.insert(sqlitedb::AsString(row[0]));
  return out;
}

}  // namespace lumbra::library
