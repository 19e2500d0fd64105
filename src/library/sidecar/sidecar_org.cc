#include "library/sidecar/sidecar_org_internal.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_reads_internal.h"
#include "library/model/names.h"
#include "library/model/sidecar_keys_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The folders in tree order: each folder's sort key is its parent's key, a
// "/" and its own part, the position as at least eight digits followed by
// the id, so that the order of the keys is the order of the tree. Folders
// that no walk from the top level reaches (their stored parents form a loop)
// follow by id, so that the file still holds every folder and the repair
// brings them back.
constexpr std::string_view kFolderTree =
    "WITH RECURSIVE tree(id, sort_key) AS ("
    "SELECT id, printf('%08d', position) || id FROM folders "
    "WHERE parent_id IS NULL "
    "UNION ALL "
    "SELECT f.id, tree.sort_key || '/' || printf('%08d', f.position) || f.id "
    "FROM folders AS f JOIN tree ON f.parent_id = tree.id) "
    "SELECT f.id, f.parent_id, f.position, f.name, f.pinyin, f.description, "
    "f.icon, f.color, f.cover_item_id, f.auto_tags, f.sort, f.created_at, "
    "f.updated_at FROM folders AS f LEFT JOIN tree ON tree.id = f.id "
    "ORDER BY tree.sort_key IS NULL, tree.sort_key, f.id";

// A folder's auto tags: a JSON list of texts stored as text or bytes; a
// value that is not one reads as no tags.
core::Json autoTags(const sqlitedb::Row& row, int col) {
  core::Json out = core::Json::array();
  std::string text = row.Text(col);
  auto json = core::ParseJSON(text);
  if (!json || !json->is_array()) return out;
  for (const core::Json& tag : *json) {
    if (!tag.is_string()) return core::Json::array();
    out.push_back(tag);
  }
  return out;
}

}  // namespace

core::Result<std::string> foldersText(sqlitedb::Conn& conn,
                                      const core::Context& ctx) {
  core::Json folders = core::Json::array();
  auto r = eachRow(conn, ctx, "folders", kFolderTree, {},
                   [&](const sqlitedb::Row& row) {
                     core::Json f = core::Json::object();
                     f["id"] = row.Text(0);
                     core::PutOmitEmpty(f, "parentId", row.Text(1));
                     f["position"] = row.Int(2);
                     f["name"] = CleanName(row.Text(3), kNameLimit);
                     core::PutOmitEmpty(f, "pinyin", row.Text(4));
                     core::PutOmitEmpty(f, "description", row.Text(5));
                     core::PutOmitEmpty(f, "icon", row.Text(6));
                     core::PutOmitEmpty(f, "color", row.Text(7));
                     core::PutOmitEmpty(f, "coverItemId", row.Text(8));
                     core::PutOmitEmpty(f, "autoTags", autoTags(row, 9));
                     core::PutOmitEmpty(f, "sort", row.Text(10));
                     putTime(f, "createdAt", rowTime(row, 11));
                     putTime(f, "updatedAt", rowTime(row, 12));
                     folders.push_back(std::move(f));
                   });
  if (!r) return core::Fail(r.error());

  core::Json locks = core::Json::array();
  r = eachRow(conn, ctx, "folder locks",
              "SELECT folder_id, hash, hint, agent, created_at, updated_at "
              "FROM folder_locks ORDER BY folder_id",
              {}, [&](const sqlitedb::Row& row) {
                core::Json l = core::Json::object();
                l["folderId"] = row.Text(0);
                l["hash"] = row.Text(1);
                core::PutOmitEmpty(l, "hint", row.Text(2));
                if (row.Int(3) != 0) l["agent"] = true;
                putTime(l, "createdAt", rowTime(row, 4));
                putTime(l, "updatedAt", rowTime(row, 5));
                locks.push_back(std::move(l));
              });
  if (!r) return core::Fail(r.error());

  core::Json doc = core::Json::object();
  doc["version"] = 1;
  doc["folders"] = std::move(folders);
  core::PutOmitEmpty(doc, "locks", std::move(locks));
  return core::EncodeJSONFile(doc);
}

core::Result<std::string> tagsText(sqlitedb::Conn& conn,
                                   const core::Context& ctx) {
  core::Json groups = core::Json::array();
  auto r =
      eachRow(conn, ctx, "tag groups",
              "SELECT id, name, color, position, created_at FROM tag_groups "
              "ORDER BY position, id",
              {}, [&](const sqlitedb::Row& row) {
                core::Json g = core::Json::object();
                g["id"] = row.Text(0);
                g["name"] = CleanName(row.Text(1), kNameLimit);
                core::PutOmitEmpty(g, "color", row.Text(2));
                g["position"] = row.Int(3);
                putTime(g, "createdAt", rowTime(row, 4));
                groups.push_back(std::move(g));
              });
  if (!r) return core::Fail(r.error());

  core::Json tags = core::Json::array();
  r = eachRow(
      conn, ctx, "tags",
      "SELECT id, name, pinyin, gloss_en, color, starred, group_id, "
      "created_at, updated_at FROM tags ORDER BY name COLLATE NOCASE, id",
      {}, [&](const sqlitedb::Row& row) {
        core::Json t = core::Json::object();
        t["id"] = row.Text(0);
        t["name"] = CleanName(row.Text(1), kNameLimit);
        core::PutOmitEmpty(t, "pinyin", row.Text(2));
        core::PutOmitEmpty(t, "glossEn", row.Text(3));
        core::PutOmitEmpty(t, "color", row.Text(4));
        if (row.Int(5) != 0) t["starred"] = true;
        core::PutOmitEmpty(t, "groupId", row.Text(6));
        putTime(t, "createdAt", rowTime(row, 7));
        putTime(t, "updatedAt", rowTime(row, 8));
        tags.push_back(std::move(t));
      });
  if (!r) return core::Fail(r.error());

  core::Json doc = core::Json::object();
  doc["version"] = 1;
  doc["groups"] = std::move(groups);
  doc["tags"] = std::move(tags);
  return core::EncodeJSONFile(doc);
}

}  // namespace lumbra::library
