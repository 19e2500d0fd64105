// The tag and folder conditions of a rule: tests over the item's accepted
// tags and over the folders it is in, folders standing for their subfolders.
#include <string>

#include "library/catalogue/rule_sql_internal.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using sqlitedb::Args;
using sqlitedb::Statement;
using sqlitedb::Value;

// The rows of the item's accepted tags, waiting for one more condition and
// the closing parenthesis.
constexpr std::string_view kTags =
    "EXISTS (SELECT 1 FROM item_tags JOIN tags ON tags.id = item_tags.tag_id "
    "WHERE item_tags.item_id = items.id AND item_tags.state = 'accepted'";

// The rows of the item's folders, the same way.
constexpr std::string_view kFolders =
    "EXISTS (SELECT 1 FROM item_folders JOIN folders ON folders.id = "
    "item_folders.folder_id WHERE item_folders.item_id = items.id";

// The item is in a folder of the operand's folder set: the folders named as
// the operand or whose full path from a top folder is the operand (ASCII
// case ignored), and every folder below them. The subquery does not depend
// on the item, so it is computed once per query. The set grows with UNION,
// which ends the walk even over a damaged tree whose parents form a loop;
// the paths start at top folders and so never enter such a loop.
constexpr std::string_view kFolderSet =
    "items.id IN (SELECT item_folders.item_id FROM item_folders "
    "WHERE item_folders.folder_id IN ("
    "WITH RECURSIVE wanted(v) AS (SELECT ?), "
    "folder_paths(id, path) AS ("
    "SELECT id, name FROM folders WHERE parent_id IS NULL "
    "UNION ALL SELECT folders.id, folder_paths.path || '/' || folders.name "
    "FROM folders JOIN folder_paths ON folders.parent_id = folder_paths.id), "
    "seed(id) AS ("
    "SELECT folders.id FROM folders, wanted "
    "WHERE folders.name = wanted.v COLLATE NOCASE "
    "UNION SELECT folder_paths.id FROM folder_paths, wanted "
    "WHERE folder_paths.path = wanted.v COLLATE NOCASE), "
    "folder_set(id) AS ("
    "SELECT id FROM seed "
    "UNION SELECT folders.id FROM folders "
    "JOIN folder_set ON folders.parent_id = folder_set.id) "
    "SELECT id FROM folder_set))";

// One test of an any/all/none operand.
std::string memberTest(bool tag) {
  if (tag) return std::string(kTags) + " AND tags.name = ? COLLATE NOCASE)";
  return std::string(kFolderSet);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

}  // namespace

Statement setSQL(const rules::Rule& c) {
  bool tag = c.Prop == "tag";
  std::string_view rows = tag ? kTags : kFolders;
  std::string_view name = tag ? "tags.name" : "folders.name";
  std::string_view op = c.Op;
  if (op == "contains") {
    std::string v = c.Value.empty() ? "" : c.Value.front();
    return {std::string(rows) + " AND " + std::string(name) +
                " LIKE ? ESCAPE '\\')",
            {Value(like(v, LikeAt::kAnywhere))}};
  }
  if (op == "not_empty") return {std::string(rows) + ")", {}};
  if (op == "empty") return {"NOT " + std::string(rows) + ")", {}};
  if (op != "any" && op != "all" && op != "none") return {"1", {}};
  if (c.Value.empty()) return {"1", {}};

  std::vector<std::string> tests;
  Args args;
  for (const std::string& v : c.Value) {
    tests.push_back(memberTest(tag));
    args.push_back(Value(v));
  }
  if (op == "all") return {join(tests, " AND "), std::move(args)};
  if (op == "none") return {"NOT (" + join(tests, " OR ") + ")", std::move(args)};
  return {"(" + join(tests, " OR ") + ")", std::move(args)};
}

}  // namespace lumbra::library
