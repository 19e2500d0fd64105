#include "library/derived/agent_views.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/format.h"
#include "core/strings.h"
#include "library/catalogue/access.h"
#include "library/catalogue/folders_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/catalogue/tag_groups_internal.h"
#include "library/catalogue/tags.h"
#include "library/change.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads_internal.h"
#include "library/model/lists_internal.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "search/parse.h"
#include "search/runes.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

core::Error agentItemNotFound(std::string_view id) {
  return core::Errorf("item %s: %w", std::string(id), core::ErrNotFound);
}

// The name of a child folder to look for: trimmed, then cleaned.
std::string agentChildName(std::string_view name) {
  return CleanName(core::TrimSpace(name), kNameLimit);
}

// The first child of the parent on conn, in the table's own order, whose
// trimmed name equals the name under case folding and that is not hidden.
core::Result<std::optional<Folder>> findAgentChild(sqlitedb::Conn& conn,
                                              const core::Context& ctx,
                                              const Access& access,
                                              std::string_view parent_id,
                                              std::string_view name) {
  std::string sql = "SELECT " + std::string(kFolderColumns) +
                    " FROM folders WHERE parent_id IS ?";
  std::string want = search::lowerText(name);
  std::optional<Folder> found;
  auto r = eachRow(conn, ctx, "folders", sql,
                   {sqlitedb::Nullable(std::string(parent_id))},
                   [&](const sqlitedb::Row& row) {
                     if (found) return;
                     Folder f = scanFolder(row);
                     if (search::lowerText(core::TrimSpace(f.Name)) != want ||
                         access.FolderHidden(f.ID)) {
                       return;
                     }
                     found = std::move(f);
                   });
  if (!r) return core::Fail(r.error());
  return found;
}

}  // namespace

core::Result<Query> ForAgents(const Library& lib, const core::Context& ctx,
                              Query q) {
  auto access = LockAccess(lib, ctx);
  if (!access) return core::Fail(access.error());
  q.HideFolders = access->HiddenFolders();
  return q;
}

core::Result<Item> AgentItem(const Library& lib, const core::Context& ctx,
                             std::string_view id) {
  auto access = LockAccess(lib, ctx);
  if (!access) return core::Fail(access.error());
  if (access->ItemHidden(id)) return core::Fail(agentItemNotFound(id));
  return ItemByID(lib, ctx, id);
}

core::Result<Item> AgentItemPicked(const Library& lib,
                                   const core::Context& ctx,
                                   std::string_view id, bool picked) {
  if (picked) return ItemByID(lib, ctx, id);
  return AgentItem(lib, ctx, id);
}

std::vector<SearchHit> AgentHits(const Library& lib, const core::Context& ctx,
                                 std::vector<SearchHit> hits) {
  auto access = LockAccess(lib, ctx);
  if (!access) return {};
  if (!access->Any()) return hits;
  std::erase_if(hits, [&](const SearchHit& h) {
    return access->ItemHidden(h.Item.ID);
  });
  return hits;
}

core::Result<Counts> AgentCounts(const Library& lib,
                                 const core::Context& ctx) {
  auto access = LockAccess(lib, ctx);
  if (!access) return core::Fail(access.error());
  if (access->HiddenItems().empty()) return ViewCounts(lib, ctx);
  std::vector<std::string> hide = access->HiddenFolders();
  auto count = [&](Query q, int64_t* out) -> core::Result<void> {
    q.HideFolders = hide;
    auto n = Count(lib, ctx, std::move(q));
    if (!n) return core::Fail(n.error());
    *out = *n;
    return {};
  };
  Counts c;
  Query untagged, uncategorized, trash, archived;
  untagged.Untagged = true;
  uncategorized.Uncategorized = true;
  trash.Trash = true;
  archived.Archived = ArchiveOnly;
  for (auto [q, out] : {std::pair{Query{}, &c.All}, {untagged, &c.Untagged},
                        {uncategorized, &c.Uncategorized}, {trash, &c.Trash},
                        {archived, &c.Archived}}) {
    if (auto r = count(std::move(q), out); !r) return core::Fail(r.error());
  }
  return c;
}

core::Result<std::vector<Tag>> AgentTags(const Library& lib,
                                         const core::Context& ctx) {
  auto access = LockAccess(lib, ctx);
  if (!access) return core::Fail(access.error());
  auto tags = Tags(lib, ctx);
  if (!tags) return core::Fail(tags.error());
  std::vector<std::string> hidden = access->HiddenItems();
  if (hidden.empty()) return tags;
  // Per tag: its rows, its rows on hidden items, and those of them that are
  // accepted on a live, unarchived item.
  static constexpr std::string_view kSQL =
      "SELECT t.tag_id, COUNT(*), SUM(h.value IS NOT NULL), "
      "SUM(h.value IS NOT NULL AND t.state = 'accepted' AND "
      "i.deleted_at IS NULL AND i.archived_at = 0) "
      "FROM item_tags t JOIN items i ON i.id = t.item_id "
      "LEFT JOIN (SELECT DISTINCT value FROM json_each(?)) h "
      "ON h.value = t.item_id GROUP BY t.tag_id";
  struct Uses {
    int64_t all = 0, hidden = 0, live = 0;
  };
  std::map<std::string, Uses, std::less<>> uses;
  auto read = eachRow(internal::Reader(lib, ctx), ctx, "tags", kSQL,
                      {jsonList(hidden)}, [&](const sqlitedb::Row& row) {
                        uses[row.Text(0)] = {row.Int(1), row.Int(2),
                                             row.Int(3)};
                      });
  if (!read) return core::Fail(read.error());
  std::vector<Tag> out;
  out.reserve(tags->size());
  for (Tag& t : *tags) {
    auto u = uses.find(t.ID);
    if (u != uses.end()) {
      if (u->second.all > 0 && u->second.hidden == u->second.all) continue;
      t.Count = std::max<int64_t>(0, t.Count - u->second.live);
    }
    out.push_back(std::move(t));
  }
  return out;
}

core::Result<Tag> AgentTagByName(const Library& lib, const core::Context& ctx,
                                 std::string_view name) {
  auto access = LockAccess(lib, ctx);
  if (!access) return core::Fail(access.error());
  auto tag = TagByName(lib, ctx, name);
  if (!tag) return tag;
  std::vector<std::string> hidden = access->HiddenItems();
  if (hidden.empty()) return tag;
  // Rows of the tag, and those of them on visible items.
  int64_t rows = 0, visible = 0;
  auto read = eachRow(
      internal::Reader(lib, ctx), ctx, "tags",
      "SELECT COUNT(*), COUNT(*) - COALESCE(SUM(item_id IN (SELECT value "
      "FROM json_each(?))), 0) FROM item_tags WHERE tag_id = ?",
      {jsonList(hidden), sqlitedb::Value(tag->ID)},
      [&](const sqlitedb::Row& row) {
        rows = row.Int(0);
        visible = row.Int(1);
      });
  if (!read) return core::Fail(read.error());
  if (rows > 0 && visible == 0) {
    return core::Fail(core::Errorf("tag %q: %w", std::string(name),
                                   core::ErrNotFound));
  }
  return tag;
}

core::Result<void> AgentMergeTags(Library& lib, const core::Context& ctx,
                                  std::string_view target,
                                  const std::vector<std::string>& merged) {
  auto access = LockAccess(lib, ctx);
  if (!access) return core::Fail(access.error());
  return mergeTagsExcept(lib, ctx, target, merged, access->HiddenItems());
}

std::vector<std::string> CleanTagNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const std::string& n : names) {
    std::string_view t = core::TrimSpace(n);
    if (t.empty() || !seen.insert(search::lowerText(t)).second) continue;
    out.emplace_back(t);
  }
  return out;
}

core::Result<AgentTagMatch> AgentTagIDs(const Library& lib,
                                        const core::Context& ctx,
                                        const std::vector<std::string>& names) {
  AgentTagMatch m;
  for (const std::string& name : CleanTagNames(names)) {
    auto tag = AgentTagByName(lib, ctx, name);
    if (!tag) {
      if (!core::Is(tag.error(), core::ErrNotFound)) {
        return core::Fail(tag.error());
      }
      m.Missing.push_back(name);
      continue;
    }
    m.IDs.push_back(tag->ID);
    m.Names.push_back(tag->Name);
  }
  return m;
}

core::Result<std::map<std::string, std::vector<std::string>>>
AcceptedTagNames(const Library& lib, const core::Context& ctx,
                 const std::vector<std::string>& item_ids) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& piece : chunks(item_ids)) {
    auto read = eachRow(
        internal::Reader(lib, ctx), ctx, "item tags",
        "SELECT it.item_id, t.name FROM item_tags it "
        "JOIN tags t ON t.id = it.tag_id "
        "WHERE it.state = 'accepted' AND it.item_id IN "
        "(SELECT value FROM json_each(?)) "
        "ORDER BY it.item_id, t.name COLLATE NOCASE",
        {jsonList(piece)}, [&](const sqlitedb::Row& row) {
          out[row.Text(0)].push_back(row.Text(1));
        });
    if (!read) return core::Fail(read.error());
  }
  return out;
}

core::Result<std::vector<Folder>> AgentFolders(const Library& lib,
                                               const core::Context& ctx) {
  auto access = LockAccess(lib, ctx);
  if (!access) return core::Fail(access.error());
  auto folders = Folders(lib, ctx);
  if (!folders || !access->Any()) return folders;
  std::vector<std::string> hide = access->HiddenFolders();
  bool recount = !access->HiddenItems().empty();
  std::vector<Folder> out;
  for (Folder& f : *folders) {
    if (access->FolderHidden(f.ID)) continue;
    if (recount && f.Count > 0) {
      Query q;
      q.Folder = f.ID;
      q.HideFolders = hide;
      auto n = Count(lib, ctx, std::move(q));
      if (!n) return core::Fail(n.error());
      f.Count = *n;
    }
    out.push_back(std::move(f));
  }
  return out;
}

namespace {

// Drops the hidden nodes with their subtrees, at every level of the kept.
void pruneHidden(const Access& access, std::vector<FolderNode>& nodes) {
  std::erase_if(nodes, [&](const FolderNode& n) {
    return access.FolderHidden(n.ID);
  });
  for (FolderNode& n : nodes) pruneHidden(access, n.Children);
}

}  // namespace

core::Result<std::vector<FolderNode>> AgentFolderTree(
    Library& lib, const core::Context& ctx) {
  auto access = LockAccess(lib, ctx);
  if (!access) return core::Fail(access.error());
  auto tree = FolderTree(lib, ctx);
  if (!tree || !access->Any()) return tree;
  pruneHidden(*access, *tree);
  return tree;
}

core::Result<std::string> FolderPath(const Library& lib,
                                     const core::Context& ctx,
                                     std::string_view id) {
  // The folder and at most 63 ancestors, lowest first.
  static constexpr std::string_view kSQL =
      "WITH RECURSIVE up(id, parent_id, name, depth) AS ("
      "SELECT id, parent_id, name, 0 FROM folders WHERE id = ? "
      "UNION ALL SELECT f.id, f.parent_id, f.name, up.depth + 1 "
      "FROM folders f JOIN up ON f.id = up.parent_id WHERE up.depth < 63) "
      "SELECT name FROM up ORDER BY depth DESC";
  std::string path;
  auto read = eachRow(internal::Reader(lib, ctx), ctx,
                      "folder path " + std::string(id), kSQL,
                      {sqlitedb::Value(id)}, [&](const sqlitedb::Row& row) {
                        if (!path.empty()) path += "/";
                        path += row.Text(0);
                      });
  if (!read) return core::Fail(read.error());
  return path;
}

core::Result<Folder> AgentFolder(const Library& lib, const core::Context& ctx,
                                 std::string_view id) {
  auto access = LockAccess(lib, ctx);
  if (!access) return core::Fail(access.error());
  auto f = FolderByID(lib, ctx, id);
  if (!f) return f;
  if (access->FolderHidden(id)) {
    return core::Fail(
        core::Errorf("folder %s: %w", std::string(id), core::ErrNotFound));
  }
  return f;
}

core::Result<std::pair<Folder, bool>> AgentChildFolder(
    const Library& lib, const core::Context& ctx, std::string_view parent_id,
    std::string_view name) {
  auto access = LockAccess(lib, ctx);
  if (!access) return core::Fail(access.error());
  auto found = findAgentChild(internal::Reader(lib, ctx), ctx, *access, parent_id,
                         agentChildName(name));
  if (!found) return core::Fail(found.error());
  if (!*found) return std::pair{Folder{}, false};
  return std::pair{std::move(**found), true};
}

core::Result<std::pair<Folder, bool>> CreateFolderOnce(
    Library& lib, const core::Context& ctx, const Folder& folder) {
  Folder made = folder;
  made.Name =
      cleanNameLogged("folder", core::TrimSpace(folder.Name), kNameLimit);
  if (made.Name.empty() || made.Name.find('/') != std::string::npos) {
    return core::Fail(core::Errorf("folder %q: a name without \"/\": %w",
                                   made.Name, core::ErrInvalidRequest));
  }
  if (!made.ParentID.empty()) {
    if (auto p = AgentFolder(lib, ctx, made.ParentID); !p) {
      return core::Fail(p.error());
    }
  }
  auto access = LockAccess(lib, ctx);
  if (!access) return core::Fail(access.error());
  auto found = findAgentChild(internal::Reader(lib, ctx), ctx, *access,
                         made.ParentID, made.Name);
  if (!found) return core::Fail(found.error());
  if (*found) return std::pair{std::move(**found), true};

  bool existed = false;
  auto r = internal::Change(
      lib, ctx, changeFolders, [&]() -> core::Result<std::vector<std::string>> {
        auto again = findAgentChild(internal::Writer(lib), ctx, *access,
                               made.ParentID, made.Name);
        if (!again) return core::Fail(again.error());
        if (*again) {
          made = std::move(**again);
          existed = true;
          return std::vector<std::string>();
        }
        if (auto m = makeFolder(lib, ctx, made); !m) {
          return core::Fail(m.error());
        }
        return std::vector<std::string>();
      });
  if (!r) return core::Fail(r.error());
  return std::pair{std::move(made), existed};
}

core::Result<AgentPage> AgentPageOf(Library& lib, const core::Context& ctx,
                                    const AgentPageRequest& req) {
  auto scope = ForAgents(lib, ctx, req.Scope);
  if (!scope) return core::Fail(scope.error());
  auto [free, q] = SearchFilters(req.Text, std::move(*scope));
  AgentPage page;
  page.Free = free;
  page.Search = !free.empty();
  if (!page.Search) {
    Query list = q;
    list.Limit = req.Limit;
    list.Offset = req.Offset;
    auto items = Items(lib, ctx, std::move(list));
    if (!items) return core::Fail(items.error());
    page.Items = std::move(*items);
    q.Limit = 0;
    q.Offset = 0;
    auto total = Count(lib, ctx, std::move(q));
    if (total) page.Total = *total;
    return page;
  }

  SearchRequest sr;
  sr.Text = free;
  sr.Scope = std::move(q);
  if (req.Vector) {
    search::Parsed parsed = search::Parse(free, internal::Now(lib));
    std::string_view plain = core::TrimSpace(parsed.Text);
    if (!plain.empty()) {
      auto v = req.Vector(ctx, plain);
      if (v) {
        sr.Vector = std::move(*v);
        page.Meaning = true;
      }
    }
  }
  int64_t offset = std::max<int64_t>(0, req.Offset);
  int64_t limit = std::max<int64_t>(0, req.Limit);
  // A request without a deepest position reaches as far as its page.
  int64_t deepest = offset + limit;
  if (req.Max > 0) deepest = std::min(req.Max, deepest);
  sr.Limit = static_cast<int>(std::max<int64_t>(1, deepest));
  sr.PlaceFrom = static_cast<int>(offset);
  sr.Place = static_cast<int>(std::max<int64_t>(1, limit));
  auto res = Search(lib, ctx, sr);
  if (!res) return core::Fail(res.error());
  page.Total = res->Total;
  page.Capped = res->Capped;
  auto& hits = res->Hits;
  if (offset < static_cast<int64_t>(hits.size())) {
    size_t end = static_cast<size_t>(
        std::min<int64_t>(offset + limit, static_cast<int64_t>(hits.size())));
    page.Hits.assign(std::make_move_iterator(hits.begin() + offset),
                     std::make_move_iterator(hits.begin() + end));
  }
  return page;
}

}  // namespace lumbra::library
