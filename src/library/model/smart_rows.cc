#include "library/model/smart_rows.h"
#include "library/model/smart_rows_internal.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "core/json.h"
#include "library/model/item_reads.h"
#include "library/model/item_reads_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "rules/rule_json.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The smart folders in listing order: each one's sort key is its parent's
// key, a "/" and its own part, the position as eight digits followed by the
// id, so that the order of the keys is the order of the tree.
constexpr std::string_view kSmartTree =
    "WITH RECURSIVE tree(id, sort_key) AS ("
    "SELECT id, printf('%08d', position) || id FROM smart_folders "
    "WHERE parent_id IS NULL "
    "UNION ALL "
    "SELECT s.id, tree.sort_key || '/' || printf('%08d', s.position) || s.id "
    "FROM smart_folders AS s JOIN tree ON s.parent_id = tree.id) "
    "SELECT s.id, s.parent_id, s.position, s.name, s.icon, s.color, s.rules, "
    "s.created_at, s.updated_at FROM tree JOIN smart_folders AS s "
    "ON s.id = tree.id ORDER BY tree.sort_key";

// The search text of a query column: its member "text" (matched in any
// letter case, an exact match first); "" when the column is no JSON object
// with such a text member.
std::string queryText(std::string_view column) {
  auto json = core::ParseJSON(column);
  if (!json) return "";
  const core::Json* text = core::FindKey(*json, "text");
  if (text == nullptr || !text->is_string()) return "";
  return text->get<std::string>();
}

}  // namespace

// The rules with the white space between their tokens removed and every
// token kept as written, so that an imported rule keeps its numbers and
// escapes exactly; "{}" when empty, null or no JSON. The parse is bounded in
// depth: a deeper value could not be written out again without exhausting
// the stack.
std::string compactRules(std::string_view rules) {
  auto json = rules::ParseBounded(rules);
  if (!json || json->is_null()) return "{}";
  // The parser passes over a byte order mark; the stored text has none.
  if (rules.starts_with("\xEF\xBB\xBF")) rules.remove_prefix(3);
  std::string out;
  out.reserve(rules.size());
  bool in_text = false;
  bool escaped = false;
  for (char c : rules) {
    if (in_text) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_text = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') in_text = true;
    out += c;
  }
  return out;
}

core::Result<std::vector<SmartFolder>> SmartFoldersOn(sqlitedb::Conn& conn,
                                                      const core::Context& ctx) {
  std::vector<SmartFolder> out;
  auto r = eachRow(conn, ctx, "smart folders", kSmartTree, {},
                   [&](const sqlitedb::Row& row) {
                     SmartFolder f;
                     f.ID = row.Text(0);
                     f.ParentID = row.Text(1);
                     f.Position = row.Int(2);
                     f.Name = CleanName(row.Text(3), kNameLimit);
                     f.Icon = row.Text(4);
                     f.Color = row.Text(5);
                     f.Rules = row.Text(6);
                     f.CreatedAt = rowTime(row, 7);
                     f.UpdatedAt = rowTime(row, 8);
                     out.push_back(std::move(f));
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

sqlitedb::Statement insertSmartFolder(const SmartFolder& folder) {
  std::string name = cleanNameLogged(kSmartFolderNoun, folder.Name, kNameLimit);
  return {
      "INSERT INTO smart_folders (id, parent_id, position, name, icon, "
      "color, rules, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?)",
      {sqlitedb::Value(folder.ID), sqlitedb::Nullable(folder.ParentID),
       folder.Position, sqlitedb::Value(name), sqlitedb::Value(folder.Icon),
       sqlitedb::Value(folder.Color),
       sqlitedb::Value(compactRules(folder.Rules)),
       sqlitedb::MS(folder.CreatedAt), sqlitedb::MS(folder.UpdatedAt)}};
}

std::string filterQuery(std::string_view text) {
  core::Json q = core::Json::object();
  q["text"] = std::string(text);
  return core::EncodeJSON(q);
}

core::Result<std::vector<SavedFilter>> SavedFiltersOn(sqlitedb::Conn& conn,
                                                      const core::Context& ctx) {
  std::vector<SavedFilter> out;
  auto r = eachRow(conn, ctx, "saved filters",
                   "SELECT id, name, query, position, created_at FROM "
                   "saved_filters ORDER BY position, id",
                   {}, [&](const sqlitedb::Row& row) {
                     SavedFilter f;
                     f.ID = row.Text(0);
                     f.Name = CleanName(row.Text(1), kNameLimit);
                     f.Query = queryText(row.Text(2));
                     f.Position = row.Int(3);
                     f.CreatedAt = rowTime(row, 4);
                     out.push_back(std::move(f));
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

}  // namespace lumbra::library
