#include "library/catalogue/folders.h"
#include "library/catalogue/folders_internal.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "core/format.h"
#include "core/id.h"
#include "core/json.h"
#include "core/strings.h"
#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/library.h"
#include "library/catalogue/listing.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "library/model/setlist.h"
#include "library/model/setlist_internal.h"
#include "library/catalogue/tag_maker.h"
#include "library/catalogue/tag_maker_internal.h"
#include "library/model/item_reads_internal.h"
#include "search/pinyin.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

std::string folderLabel(std::string_view id) {
  return "folder " + std::string(id);
}

// The folder's auto tags as a JSON list text; the texts read back from it
// (stored as text or bytes), none when it is no list of texts.
std::string autoTagsText(const std::vector<std::string>& tags) {
  core::Json list = core::Json::array();
  for (const auto& t : tags) list.push_back(t);
  return core::EncodeJSON(list);
}

std::vector<std::string> autoTagsOf(const sqlitedb::Row& row, int col) {
  std::vector<std::string> out;
  auto json = core::ParseJSON(row.Text(col));
  if (!json || !json->is_array()) return out;
  for (const core::Json& tag : *json) {
    if (!tag.is_string()) return {};
    out.push_back(tag.get<std::string>());
  }
  return out;
}

}  // namespace

Folder scanFolder(const sqlitedb::Row& row, int first) {
  Folder f;
  f.ID = row.Text(first + 0);
  f.ParentID = row.Text(first + 1);
  f.Position = row.Int(first + 2);
  f.Name = CleanName(row.Text(first + 3), kNameLimit);
  f.Pinyin = row.Text(first + 4);
  f.Description = row.Text(first + 5);
  f.Icon = row.Text(first + 6);
  f.Color = row.Text(first + 7);
  f.CoverItemID = row.Text(first + 8);
  f.AutoTags = autoTagsOf(row, first + 9);
  f.Sort = row.Text(first + 10);
  f.CreatedAt = rowTime(row, first + 11);
  f.UpdatedAt = rowTime(row, first + 12);
  return f;
}

sqlitedb::Statement insertFolder(const Folder& folder) {
  std::string name = cleanNameLogged("folder", folder.Name, kNameLimit);
  std::string pinyin =
      folder.Pinyin.empty() ? search::Pinyin(name) : folder.Pinyin;
  return {"INSERT INTO folders (id, parent_id, position, name, pinyin, "
          "description, icon, color, cover_item_id, auto_tags, sort, "
          "created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
          {sqlitedb::Value(folder.ID), sqlitedb::Nullable(folder.ParentID),
           folder.Position, sqlitedb::Value(name), sqlitedb::Value(pinyin),
           sqlitedb::Value(folder.Description), sqlitedb::Value(folder.Icon),
           sqlitedb::Value(folder.Color),
           sqlitedb::Nullable(folder.CoverItemID),
           sqlitedb::Value(autoTagsText(folder.AutoTags)),
           sqlitedb::Value(folder.Sort), sqlitedb::MS(folder.CreatedAt),
           sqlitedb::MS(folder.UpdatedAt)}};
}

std::vector<std::string> column(const sqlitedb::Rows& rows) {
  std::vector<std::string> out;
  out.reserve(rows.rows.size());
  for (const auto& r : rows.rows) {
    out.push_back(r.empty() ? std::string() : sqlitedb::AsString(r[0]));
  }
  return out;
}

std::string prefix(std::string_view alias, std::string_view columns) {
  std::string out;
  size_t start = 0;
  while (start <= columns.size()) {
    size_t comma = columns.find(',', start);
    if (comma == std::string_view::npos) comma = columns.size();
    if (!out.empty()) out += ", ";
    out += alias;
    out += '.';
    out += core::TrimSpace(columns.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

core::Result<int64_t> nextPosition(sqlitedb::Conn& conn,
                                   const core::Context& ctx,
                                   std::string_view parent_id) {
  auto rows = conn.Query(
      ctx,
      "SELECT coalesce(max(position) + 1, 0) FROM folders WHERE parent_id IS ?",
      {sqlitedb::Nullable(parent_id)});
  if (!rows) return core::Fail(sqlitedb::Wrap("folders", rows.error()));
  if (rows->rows.empty()) return 0;
  return sqlitedb::AsInt(rows->rows[0][0]);
}

core::Result<Folder> FolderByID(const Library& lib, const core::Context& ctx,
                                std::string_view id) {
  std::optional<Folder> found;
  auto r = eachRow(
      internal::Reader(lib, ctx), ctx, folderLabel(id),
      "SELECT " + std::string(kFolderColumns) + " FROM folders WHERE id = ?",
      {sqlitedb::Value(id)},
      [&](const sqlitedb::Row& row) { found = scanFolder(row); });
  if (!r) return core::Fail(r.error());
  if (!found) {
    return core::Fail(core::Errorf("folder %s: %w", id, core::ErrNotFound));
  }
  return std::move(*found);
}

core::Result<std::vector<FolderNode>> FolderTree(Library& lib,
                                                 const core::Context& ctx) {
  auto all = Folders(lib, ctx);
  if (!all) return core::Fail(all.error());
  // The nodes are built bottom-up from the tree order: each folder's
  // children are gathered first, then the node is moved into its parent.
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < all->size(); ++i) index[(*all)[i].ID] = i;
  std::vector<std::vector<size_t>> kids(all->size());
  std::vector<size_t> top;
  for (size_t i = 0; i < all->size(); ++i) {
    auto parent = index.find((*all)[i].ParentID);
    // The listing puts every parent before its children.
    if (parent != index.end() && parent->second < i) {
      kids[parent->second].push_back(i);
    } else {
      top.push_back(i);
    }
  }
  std::vector<std::optional<FolderNode>> nodes(all->size());
  for (size_t i = all->size(); i-- > 0;) {
    FolderNode node;
    static_cast<Folder&>(node) = std::move((*all)[i]);
    node.Children.reserve(kids[i].size());
    for (size_t k : kids[i]) node.Children.push_back(std::move(*nodes[k]));
    nodes[i] = std::move(node);
  }
  std::vector<FolderNode> out;
  out.reserve(top.size());
  for (size_t i : top) out.push_back(std::move(*nodes[i]));
  return out;
}

core::Result<void> makeFolder(Library& lib, const core::Context& ctx,
                              Folder& made) {
  core::Time now = internal::Now(lib);
  made.ID = core::NewID(now);
  made.CreatedAt = core::ToMilli(now);
  made.UpdatedAt = made.CreatedAt;
  made.Pinyin = search::Pinyin(made.Name);
  made.Count = 0;
  auto pos = nextPosition(internal::Writer(lib), ctx, made.ParentID);
  if (!pos) return core::Fail(pos.error());
  made.Position = *pos;
  auto st = insertFolder(made);
  auto done = internal::Writer(lib).Exec(ctx, st.sql, st.args);
  if (!done) {
    return core::Fail(sqlitedb::Wrap(folderLabel(made.Name), done.error()));
  }
  return {};
}

core::Result<Folder> CreateFolder(Library& lib, const core::Context& ctx,
                                  const Folder& folder) {
  Folder made = folder;
  made.Name = cleanNameLogged("folder", folder.Name, kNameLimit);
  if (made.Name.empty()) {
    return core::Fail(
        core::Errorf("folder: empty name: %w", core::ErrInvalidRequest));
  }
  auto r =
      internal::Change(lib, ctx, changeFolders, [&]() -> core::Result<Ids> {
        if (auto m = makeFolder(lib, ctx, made); !m) {
          return core::Fail(m.error());
        }
        return Ids();
      });
  if (!r) return core::Fail(r.error());
  return made;
}

core::Result<void> UpdateFolder(Library& lib, const core::Context& ctx,
                                std::string_view id,
                                const FolderPatch& patch) {
  SetList set;
  if (auto r = set.name("folder", id, patch.Name, kNameLimit, &search::Pinyin);
      !r) {
    return r;
  }
  if (patch.Description) set.val("description", *patch.Description);
  if (patch.Icon) set.val("icon", *patch.Icon);
  if (patch.Color) set.val("color", *patch.Color);
  if (patch.Sort) set.val("sort", *patch.Sort);
  if (patch.CoverItemID) {
    set.val("cover_item_id", sqlitedb::Nullable(*patch.CoverItemID));
  }
  if (patch.AutoTags) set.val("auto_tags", autoTagsText(*patch.AutoTags));
  if (set.empty()) return {};

  std::string key(id);
  return internal::Change(lib, ctx, changeFolders, [&]() -> core::Result<Ids> {
    SetList update = set;
    update.val("updated_at", sqlitedb::MS(internal::Now(lib)));
    auto r = one(update.exec(ctx, internal::Writer(lib), "folders", key),
                 folderLabel(key));
    if (!r) return core::Fail(r.error());
    return Ids();
  });
}

core::Result<void> MoveFolder(Library& lib, const core::Context& ctx,
                              std::string_view id, std::string_view parent_id,
                              int64_t position) {
  std::string key(id);
  std::string parent(parent_id);
  return internal::Change(lib, ctx, changeFolders, [&]() -> core::Result<Ids> {
    sqlitedb::Conn& db = internal::Writer(lib);
    if (!parent.empty()) {
      auto up = db.Query(
          ctx,
          "WITH RECURSIVE up(id) AS (SELECT ? UNION SELECT f.parent_id "
          "FROM folders f JOIN up ON f.id = up.id WHERE f.parent_id IS NOT "
          "NULL) SELECT 1 FROM up WHERE id = ? LIMIT 1",
          {sqlitedb::Value(parent), sqlitedb::Value(key)});
      if (!up) return core::Fail(sqlitedb::Wrap(folderLabel(key), up.error()));
      if (!up->rows.empty()) {
        return core::Fail(core::Errorf("folder %s: cannot move into itself: %w",
                                       key, core::ErrInvalidRequest));
      }
    }
    auto sib = db.Query(ctx,
                        "SELECT id FROM folders WHERE parent_id IS ? AND id "
                        "!= ? ORDER BY position, id",
                        {sqlitedb::Nullable(parent), sqlitedb::Value(key)});
    if (!sib) return core::Fail(sqlitedb::Wrap(folderLabel(key), sib.error()));
    Ids siblings = column(*sib);
    int64_t at = std::clamp<int64_t>(position, 0,
                                     static_cast<int64_t>(siblings.size()));
    siblings.insert(siblings.begin() + at, key);

    std::vector<sqlitedb::Statement> statements;
    statements.push_back(
        {"UPDATE folders SET parent_id = ?, updated_at = ? WHERE id = ?",
         {sqlitedb::Nullable(parent), sqlitedb::MS(internal::Now(lib)),
          sqlitedb::Value(key)}});
    for (size_t i = 0; i < siblings.size(); ++i) {
      statements.push_back({"UPDATE folders SET position = ? WHERE id = ?",
                            {static_cast<int64_t>(i),
                             sqlitedb::Value(siblings[i])}});
    }
    // The first statement decides whether the folder exists; an unknown one
    // is rolled back with everything else.
    bool missing = false;
    auto r = db.InTransaction(ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
      for (size_t i = 0; i < statements.size(); ++i) {
        auto done = tx.Exec(statements[i].sql, statements[i].args);
        if (!done) return core::Fail(done.error());
        if (i == 0 && done->changes == 0) {
          missing = true;
          return core::Fail(
              core::Errorf("folder %s: %w", key, core::ErrNotFound));
        }
      }
      return {};
    });
    if (!r) {
      if (missing) return core::Fail(r.error());
      return core::Fail(sqlitedb::Wrap(folderLabel(key), r.error()));
    }
    return Ids();
  });
}

core::Result<void> DeleteFolder(Library& lib, const core::Context& ctx,
                                std::string_view id) {
  std::string key(id);
  return internal::Change(lib, ctx, changeFolders, [&]() -> core::Result<Ids> {
    sqlitedb::Conn& db = internal::Writer(lib);
    auto items = db.Query(
        ctx,
        "WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT f.id FROM folders f "
        "JOIN sub ON f.parent_id = sub.id) SELECT DISTINCT item_id FROM "
        "item_folders WHERE folder_id IN (SELECT id FROM sub)",
        {sqlitedb::Value(key)});
    if (!items) {
      return core::Fail(sqlitedb::Wrap(folderLabel(key), items.error()));
    }
    auto r = one(db.Exec(ctx, "DELETE FROM folders WHERE id = ?",
                         {sqlitedb::Value(key)}),
                 folderLabel(key));
    if (!r) return core::Fail(r.error());
    return column(*items);
  });
}

core::Result<void> AddToFolder(Library& lib, const core::Context& ctx,
                               std::string_view folder_id,
                               const std::vector<std::string>& item_ids) {
  if (item_ids.empty()) return {};
  std::string key(folder_id);
  sqlitedb::Value added = sqlitedb::MS(internal::Now(lib));
  auto r = internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    std::vector<sqlitedb::Statement> statements;
    statements.reserve(item_ids.size());
    for (const auto& item : item_ids) {
      statements.push_back(
          {"INSERT INTO item_folders (item_id, folder_id, added_at) VALUES "
           "(?, ?, ?) ON CONFLICT DO NOTHING",
           {sqlitedb::Value(item), sqlitedb::Value(key), added}});
    }
    auto done = internal::Writer(lib).Transaction(ctx, statements);
    if (!done)
      return core::Fail(sqlitedb::Wrap(folderLabel(key), done.error()));
    return item_ids;
  });
  if (!r) return r;
  return applyAutoTags(lib, ctx, {key}, item_ids);
}

core::Result<void> RemoveFromFolder(Library& lib, const core::Context& ctx,
                                    std::string_view folder_id,
                                    const std::vector<std::string>& item_ids) {
  if (item_ids.empty()) return {};
  std::string key(folder_id);
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    std::vector<sqlitedb::Statement> statements;
    statements.reserve(item_ids.size());
    for (const auto& item : item_ids) {
      statements.push_back(
          {"DELETE FROM item_folders WHERE item_id = ? AND folder_id = ?",
           {sqlitedb::Value(item), sqlitedb::Value(key)}});
    }
    auto done = internal::Writer(lib).Transaction(ctx, statements);
    if (!done)
      return core::Fail(sqlitedb::Wrap(folderLabel(key), done.error()));
    return item_ids;
  });
}

core::Result<std::vector<std::string>> itemFoldersOn(sqlitedb::Conn& conn,
                                                     const core::Context& ctx,
                                                     std::string_view item_id) {
  auto rows = conn.Query(
      ctx,
      "SELECT folder_id FROM item_folders WHERE item_id = ? ORDER BY folder_id",
      {sqlitedb::Value(item_id)});
  if (!rows) return core::Fail(sqlitedb::Wrap("item folders", rows.error()));
  return column(*rows);
}

core::Result<std::vector<std::string>> ItemFolders(const Library& lib,
                                                   const core::Context& ctx,
                                                   std::string_view item_id) {
  return itemFoldersOn(internal::Reader(lib, ctx), ctx, item_id);
}

}  // namespace lumbra::library
