#include "library/catalogue/listing.h"
#include "library/catalogue/listing_internal.h"

#include "core/format.h"
#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/catalogue/item_rows.h"
#include "library/model/names.h"
#include "library/catalogue/tags.h"
#include "library/catalogue/tags_internal.h"
#include "library/model/item_reads_internal.h"
#include "library/catalogue/folders_internal.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The tags columns in scanTag's order, of the tags table named t.
constexpr std::string_view kTagColumnsOfT =
    "t.id, t.name, t.pinyin, t.gloss_en, t.color, t.starred, t.group_id, "
    "t.created_at, t.updated_at";

// The folders reachable from the top level with their sort keys: the
// parent's key, a "/" and the own part, the position as at least eight
// zero-padded digits followed by the id, so that sorting by key gives the
// tree order. The walk starts at the top level and each folder has one
// parent, so folders whose parents form a loop are never reached.
constexpr std::string_view kTree =
    "WITH RECURSIVE tree(id, sort_key) AS ("
    "SELECT id, printf('%08d', position) || id FROM folders "
    "WHERE parent_id IS NULL "
    "UNION "
    "SELECT f.id, tree.sort_key || '/' || printf('%08d', f.position) || f.id "
    "FROM folders AS f JOIN tree ON f.parent_id = tree.id) ";

// Per folder, its memberships minus those of items in the Trash minus those
// of archived items out of it. The subtractions walk items first so that
// their Trash and archive indexes pick the few rows.
constexpr std::string_view kFolderCounts =
    "SELECT folder_id, sum(n) AS n FROM ("
    "SELECT folder_id, count(*) AS n FROM item_folders GROUP BY folder_id "
    "UNION ALL "
    "SELECT m.folder_id, -count(*) FROM items AS i CROSS JOIN item_folders AS "
    "m ON m.item_id = i.id WHERE i.deleted_at IS NOT NULL GROUP BY m.folder_id "
    "UNION ALL "
    "SELECT m.folder_id, -count(*) FROM items AS i CROSS JOIN item_folders AS "
    "m ON m.item_id = i.id WHERE i.deleted_at IS NULL AND i.archived_at > 0 "
    "GROUP BY m.folder_id) GROUP BY folder_id";

// The same for the accepted links of each tag.
constexpr std::string_view kTagCounts =
    "SELECT tag_id, sum(n) AS n FROM ("
    "SELECT tag_id, count(*) AS n FROM item_tags WHERE state = 'accepted' "
    "GROUP BY tag_id "
    "UNION ALL "
    "SELECT l.tag_id, -count(*) FROM items AS i CROSS JOIN item_tags AS l ON "
    "l.item_id = i.id WHERE i.deleted_at IS NOT NULL AND l.state = 'accepted' "
    "GROUP BY l.tag_id "
    "UNION ALL "
    "SELECT l.tag_id, -count(*) FROM items AS i CROSS JOIN item_tags AS l ON "
    "l.item_id = i.id WHERE i.deleted_at IS NULL AND i.archived_at > 0 AND "
    "l.state = 'accepted' GROUP BY l.tag_id) GROUP BY tag_id";

// The links of each tag by kind: all, accepted, other, other from "meta".
constexpr std::string_view kTagLinks =
    "SELECT tag_id, count(*) AS total, sum(state = 'accepted') AS acc, "
    "sum(state != 'accepted') AS other, "
    "sum(state != 'accepted' AND source = 'meta') AS meta "
    "FROM item_tags GROUP BY tag_id";

core::Result<std::vector<Folder>> foldersOn(sqlitedb::Conn& conn,
                                            const core::Context& ctx,
                                            bool counts) {
  std::string sql = std::string(kTree) + "SELECT " +
                    prefix("f", kFolderColumns);
  if (counts) {
    sql += ", coalesce(c.n, 0) FROM tree JOIN folders AS f ON f.id = tree.id "
           "LEFT JOIN (" +
           std::string(kFolderCounts) + ") AS c ON c.folder_id = f.id";
  } else {
    sql += " FROM tree JOIN folders AS f ON f.id = tree.id";
  }
  sql += " ORDER BY tree.sort_key";
  std::vector<Folder> out;
  auto r = eachRow(conn, ctx, "folders", sql, {},
                   [&](const sqlitedb::Row& row) {
                     Folder f = scanFolder(row);
                     if (counts) f.Count = row.Int(13);
                     out.push_back(std::move(f));
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

}  // namespace

Listings& Library::listingCache() const {
  std::call_once(listings_once_,
                 [this] { listings_ = std::make_shared<Listings>(); });
  return *listings_;
}

core::Result<int64_t> listingGen(const Library& lib, const core::Context& ctx) {
  auto rows =
      internal::Reader(lib, ctx).Query(ctx, "SELECT n FROM listing_gen");
  if (!rows) {
    return core::Fail(sqlitedb::Wrap("listing generation", rows.error()));
  }
  // Without its row the counter no longer moves: a cached value would be
  // handed out for ever, so no listing is answered.
  if (rows->rows.empty()) {
    return core::Fail(
        core::Errorf("listing generation: no row: %w", core::ErrNotFound));
  }
  return sqlitedb::AsInt(rows->rows[0][0]);
}

core::Result<std::vector<Tag>> Tags(const Library& lib,
                                    const core::Context& ctx) {
  // The cached list is copied out whole: callers never share it.
  return internal::ListingCache(lib).tags.get(
      ctx, lib, [&] { return readTags(lib, ctx); });
}

core::Result<std::vector<Folder>> Folders(const Library& lib,
                                          const core::Context& ctx) {
  return internal::ListingCache(lib).folders.get(
      ctx, lib, [&] { return readFolders(lib, ctx); });
}

core::Result<Counts> ViewCounts(const Library& lib, const core::Context& ctx) {
  return internal::ListingCache(lib).counts.get(
      ctx, lib, [&] { return readCounts(lib, ctx); });
}

core::Result<std::vector<Tag>> readTags(const Library& lib,
                                        const core::Context& ctx) {
  std::string sql =
      "SELECT " + std::string(kTagColumnsOfT) +
      ", coalesce(c.n, 0), "
      "coalesce(s.acc, 0) = 0 AND (coalesce(s.other, 0) > 0 OR "
      "st.tag_id IS NOT NULL), "
      "coalesce(s.total, 0) > 0 AND s.meta = s.total, "
      "st.tag_id IS NOT NULL "
      "FROM tags AS t LEFT JOIN (" +
      std::string(kTagCounts) + ") AS c ON c.tag_id = t.id LEFT JOIN (" +
      std::string(kTagLinks) +
      ") AS s ON s.tag_id = t.id "
      "LEFT JOIN suggestion_tags AS st ON st.tag_id = t.id "
      "ORDER BY t.name COLLATE NOCASE, t.id";
  std::vector<Tag> out;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, "tags", sql, {},
                   [&](const sqlitedb::Row& row) {
                     Tag t = scanTag(row);
                     t.Count = row.Int(9);
                     t.OnlySuggested = row.Int(10) != 0;
                     t.FileInfoOnly = row.Int(11) != 0;
                     t.Suggestion = row.Int(12) != 0;
                     out.push_back(std::move(t));
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::vector<Folder>> readFolders(const Library& lib,
                                              const core::Context& ctx) {
  return foldersOn(internal::Reader(lib, ctx), ctx, true);
}

core::Result<Counts> readCounts(const Library& lib, const core::Context& ctx) {
  constexpr std::string_view kLive = "i.deleted_at IS NULL AND i.archived_at = 0";
  std::string sql =
      "SELECT coalesce(sum(" + std::string(kLive) + "), 0), coalesce(sum(" +
      std::string(kLive) +
      " AND NOT EXISTS (SELECT 1 FROM item_folders AS m WHERE m.item_id = "
      "i.id)), 0), coalesce(sum(" +
      std::string(kLive) +
      " AND NOT EXISTS (SELECT 1 FROM item_tags AS l WHERE l.item_id = i.id "
      "AND l.state = 'accepted')), 0), "
      "coalesce(sum(i.deleted_at IS NOT NULL), 0), "
      "coalesce(sum(i.deleted_at IS NULL AND i.archived_at > 0), 0) "
      "FROM items AS i";
  Counts c;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, "counts", sql, {},
                   [&](const sqlitedb::Row& row) {
                     c.All = row.Int(0);
                     c.Uncategorized = row.Int(1);
                     c.Untagged = row.Int(2);
                     c.Trash = row.Int(3);
                     c.Archived = row.Int(4);
                   });
  if (!r) return core::Fail(r.error());
  return c;
}

core::Result<std::vector<Tag>> tagList(sqlitedb::Conn& conn,
                                       const core::Context& ctx) {
  std::vector<Tag> out;
  auto r = eachRow(conn, ctx, "tags",
                   "SELECT " + std::string(kTagColumnsOfT) +
                       " FROM tags AS t ORDER BY t.name COLLATE NOCASE, t.id",
                   {}, [&](const sqlitedb::Row& row) {
                     out.push_back(scanTag(row));
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::vector<Folder>> folderList(sqlitedb::Conn& conn,
                                             const core::Context& ctx) {
  return foldersOn(conn, ctx, false);
}

}  // namespace lumbra::library
