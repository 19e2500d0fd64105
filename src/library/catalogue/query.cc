// The SQL of an item listing: its condition and its order, and the sort
// names.
#include "library/catalogue/query.h"
#include "library/catalogue/query_internal.h"

#include <array>
#include <chrono>
#include <utility>

#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/catalogue/rule_sql_internal.h"
#include "library/catalogue/folders_internal.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

constexpr std::array<SortColumn, 11> kSortColumns = {{
    {"added", "added_at"},
    {"name", "name COLLATE NOCASE"},
    {"size", "size"},
    {"rating", "rating"},
    {"modified", "file_mtime"},
    {"updated", "updated_at"},
    {"random", "random()"},
    {"dimensions", "(width * height)"},
    {"duration", "duration"},
    {"created", "file_ctime"},
    {"manual", "added_at"},
}};

// The item set of the folder: directly, or with every folder below it. UNION
// (not UNION ALL) ends the recursion even when the parent links of a damaged
// database form a cycle.
std::string folderSet(bool subfolders) {
  if (!subfolders)
    return "(SELECT item_id FROM item_folders WHERE folder_id = ?)";
  return "(SELECT item_id FROM item_folders WHERE folder_id IN (\n"
         "WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT f.id FROM folders f "
         "JOIN sub ON f.parent_id = sub.id) SELECT id FROM sub))";
}

bool hasRule(const Query& q) { return q.Rule.has_value() && !q.Rule->Empty(); }

}  // namespace

std::span<const SortColumn> sortColumns() { return kSortColumns; }

std::optional<std::string_view> sortColumn(std::string_view name) {
  for (const SortColumn& c : kSortColumns) {
    if (c.Name == name) return c.SQL;
  }
  return std::nullopt;
}

ParsedSort ParseSort(std::string_view text) {
  std::string_view name = text;
  std::string_view rest;
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    name = text.substr(0, colon);
    rest = text.substr(colon + 1);
  }
  if (!sortColumn(name)) return {};
  return {.Sort = std::string(name), .Asc = rest == "asc", .OK = true};
}

bool Query::viewIndex() const {
  auto column = sortColumn(Sort);
  if (column && *column != "added_at") return false;
  return !Asc && !Trash && !picked && Archived == ArchiveExclude &&
         Folder.empty() && Folders.empty() && Tag.empty() && Stack.empty() &&
         Kinds.empty() && !hasRule(*this);
}

sqlitedb::Statement Query::where() const {
  std::vector<std::string> conds;
  sqlitedb::Args args;
  const bool view = viewIndex();

  std::string deleted = Stack.empty() ? "deleted_at" : "+deleted_at";
  conds.push_back(deleted + (Trash ? " IS NOT NULL" : " IS NULL"));

  if (Archived == ArchiveOnly) {
    conds.emplace_back("archived_at > 0");
  } else if (Archived == ArchiveExclude && !Trash) {
    conds.emplace_back(view ? "archived_at = 0" : "+archived_at = 0");
  }

  if (!Kinds.empty()) {
    InList in = inMarks(Kinds);
    conds.push_back("kind IN " + in.marks);
    for (auto& a : in.args) args.push_back(std::move(a));
  }

  const std::string member = picked ? "+id IN " : "id IN ";
  if (!Folder.empty()) {
    conds.push_back(member + folderSet(Subfolders));
    args.emplace_back(Folder);
  }
  if (!Folders.empty()) {
    conds.push_back(member +
                    "(SELECT item_id FROM item_folders WHERE folder_id IN " +
                    std::string(kJSONEach) + ")");
    args.emplace_back(jsonList(Folders));
  }
  if (!Stack.empty()) {
    conds.emplace_back("stack_id = ? AND stack_id != ''");
    args.emplace_back(Stack);
  }
  if (!HideFolders.empty()) {
    conds.push_back(
        "NOT EXISTS (SELECT 1 FROM item_folders h WHERE h.item_id = items.id "
        "AND h.folder_id IN " +
        std::string(kJSONEach) + ")");
    args.emplace_back(jsonList(HideFolders));
  }
  if (AddedSince != core::Time{}) {
    conds.emplace_back("added_at >= ?");
    args.emplace_back(core::UnixMilli(AddedSince));
  }
  if (Uncategorized) {
    conds.emplace_back(
        "NOT EXISTS (SELECT 1 FROM item_folders f WHERE f.item_id = items.id)");
  }
  if (Untagged) {
    conds.emplace_back(
        "NOT EXISTS (SELECT 1 FROM item_tags t WHERE t.item_id = items.id AND "
        "t.state = 'accepted')");
  }
  if (!Tag.empty()) {
    conds.push_back(member +
                    "(SELECT item_id FROM item_tags WHERE tag_id = ? AND "
                    "state = 'accepted')");
    args.emplace_back(Tag);
  }
  if (hasRule(*this)) {
    core::Time at =
        now == core::Time{} ? std::chrono::system_clock::now() : now;
    sqlitedb::Statement rule = ruleSQL(*Rule, at);
    conds.push_back("(" + rule.sql + ")");
    for (auto& a : rule.args) args.push_back(std::move(a));
  }

  std::string sql = " WHERE ";
  for (size_t i = 0; i < conds.size(); ++i) {
    if (i > 0) sql += " AND ";
    sql += conds[i];
  }
  return {std::move(sql), std::move(args)};
}

sqlitedb::Statement Query::order() const {
  // A stack lists its cover (position 0) first, in its own order.
  if (!Stack.empty() && (Sort.empty() || Sort == "manual" || Sort == "added")) {
    return {" ORDER BY stack_pos, added_at, rid", {}};
  }
  std::string sql = viewIndex() ? " ORDER BY pinned_at DESC, "
                                : " ORDER BY +pinned_at DESC, ";
  if (Sort == "manual" && !Folder.empty() && !Subfolders) {
    const char* dir = Asc ? " DESC" : " ASC";
    sql +=
        "(SELECT position FROM item_folders WHERE item_id = items.id AND "
        "folder_id = ?)";
    sql += dir;
    sql += ", added_at";
    sql += dir;
    return {std::move(sql), {sqlitedb::Value(Folder)}};
  }
  return {sql + orderBy(), {}};
}

std::string Query::orderBy() const {
  std::string column(sortColumn(Sort).value_or("added_at"));
  if (Sort.empty()) {
    if (Trash) column = "deleted_at";
    if (Archived == ArchiveOnly) column = "archived_at";
  }
  if (Sort == "random") return column;
  // Every sort lists the largest first except names, A to Z; Asc reverses.
  bool descending = (Sort != "name") != Asc;
  const char* dir = descending ? " DESC" : " ASC";
  return column + dir + ", rid" + dir;
}

}  // namespace lumbra::library
