#include "library/upkeep/usage.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "library/library.h"
#include "library/library_internal.h"
#include "library/read.h"
#include "library/upkeep/leftovers_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"
#include "store/sqlitedb/row.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The names in a folder ("." and ".." left out); none when it cannot be
// read.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  ::closedir(d);
  return out;
}

// The summed size of the regular files under path (0 when it is missing).
int64_t sizeOf(const core::Context& ctx, const std::string& path) {
  return treeStat(ctx, path).Bytes;
}

// A version that is not the item's own file: managed, of a managed item
// whose rel_path differs.
constexpr const char* kOtherVersion =
    "v.storage = 'managed' AND NOT (i.storage = 'managed' AND "
    "v.rel_path = i.rel_path)";

}  // namespace

UsageResult MeasureUsage(Library& lib, const core::Context& ctx) {
  const core::Context bg = Background(ctx);
  sqlitedb::Conn& conn = internal::Reader(lib, bg);
  UsageResult out;
  Usage& u = out.Usage;
  auto fail = [&](const core::Error& err) {
    out.Err = sqlitedb::Wrap("usage", err);
    return out;
  };

  auto files = conn.Query(
      bg,
      "SELECT deleted_at IS NOT NULL, COALESCE(SUM(MAX(size, 0)), 0) "
      "FROM items WHERE storage = 'managed' GROUP BY 1");
  if (!files) return fail(files.error());
  for (const auto& row : files->rows) {
    (sqlitedb::AsInt(row[0]) ? u.Trash : u.Files) += sqlitedb::AsInt(row[1]);
  }

  auto versions = conn.Query(
      bg, std::string("SELECT i.deleted_at IS NOT NULL, "
                      "COALESCE(SUM(MAX(v.size, 0)), 0) FROM versions v "
                      "JOIN items i ON i.id = v.item_id WHERE ") +
              kOtherVersion + " GROUP BY 1");
  if (!versions) return fail(versions.error());
  for (const auto& row : versions->rows) {
    (sqlitedb::AsInt(row[0]) ? u.Trash : u.Versions) +=
        sqlitedb::AsInt(row[1]);
  }

  auto removable = conn.Query(
      bg, std::string("SELECT count(*), COALESCE(SUM(MAX(v.size, 0)), 0) "
                      "FROM versions v JOIN items i ON i.id = v.item_id "
                      "WHERE ") +
              kOtherVersion +
              " AND i.deleted_at IS NULL AND v.kept = 0 AND "
              "v.label != 'original'");
  if (!removable) return fail(removable.error());
  if (!removable->rows.empty()) {
    u.Removable.Count = sqlitedb::AsInt(removable->rows[0][0]);
    u.Removable.Bytes = sqlitedb::AsInt(removable->rows[0][1]);
  }

  std::set<std::string> trashed;
  auto ids = conn.QueryEach(
      bg, "SELECT id FROM items WHERE deleted_at IS NOT NULL", {},
      [&](const sqlitedb::Row& row) -> core::Result<void> {
        trashed.insert(row.Text(0));
        return {};
      });
  if (!ids) return fail(ids.error());

  const std::string items = lib.Dir() + "/items";
  for (const std::string& id : namesIn(items)) {
    if (auto err = ctx.Err()) {
      out.Err = *err;
      return out;
    }
    int64_t n = sizeOf(ctx, items + "/" + id + "/attachments");
    (trashed.contains(id) ? u.Trash : u.Files) += n;
  }

  u.Thumbs = sizeOf(ctx, lib.Dir() + "/thumbs");
  u.Data = sizeOf(ctx, lib.Dir() + "/backup");
  for (const std::string& name : namesIn(lib.Dir())) {
    if (!name.starts_with("kov.db")) continue;
    struct stat st;
    std::string path = lib.Dir() + "/" + name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      u.Data += st.st_size;
    }
  }
  if (auto err = ctx.Err()) out.Err = *err;
  return out;
}

core::Result<Holdings> HoldingsOf(Library& lib, const core::Context& ctx) {
  sqlitedb::Conn& conn = internal::Reader(lib, ctx);
  Holdings out;
  auto rows = conn.Query(
      ctx,
      "SELECT kind, count(*), COALESCE(sum(duration), 0), "
      "COALESCE(sum(pages), 0) FROM items "
      "WHERE deleted_at IS NULL AND missing = 0 GROUP BY kind");
  if (!rows) return core::Fail(sqlitedb::Wrap("holdings", rows.error()));
  for (const auto& row : rows->rows) {
    Kind kind = sqlitedb::AsString(row[0]);
    out.Count[kind] = sqlitedb::AsInt(row[1]);
    if (kind == kKindAudio) out.AudioSeconds = sqlitedb::AsFloat(row[2]);
    if (kind == kKindVideo) out.VideoSeconds = sqlitedb::AsFloat(row[2]);
    if (kind == kKindPDF) out.Pages = sqlitedb::AsInt(row[3]);
  }
  auto chars = conn.Query(
      ctx,
      "SELECT COALESCE(SUM(length(t.content)), 0) FROM texts t "
      "JOIN items i ON i.rid = t.item_rid "
      "WHERE t.kind IN ('doc', 'web') AND i.deleted_at IS NULL");
  if (!chars) return core::Fail(sqlitedb::Wrap("holdings", chars.error()));
  if (!chars->rows.empty()) out.TextChars = sqlitedb::AsInt(chars->rows[0][0]);
  return out;
}

core::Result<std::vector<std::string>> WebIDs(Library& lib,
                                              const core::Context& ctx,
                                              WebFilter filter) {
  std::string sql =
      "SELECT id FROM items WHERE kind = 'web' AND storage = 'managed' "
      "AND deleted_at IS NULL AND archived_at = 0";
  if (filter.NoCover) sql += " AND cover = ''";
  if (filter.Present) sql += " AND missing = 0";
  sql += " ORDER BY added_at DESC, rid DESC";
  auto rows = internal::Reader(lib, ctx).Query(ctx, sql);
  if (!rows) return core::Fail(sqlitedb::Wrap("saved links", rows.error()));
  std::vector<std::string> out;
  out.reserve(rows->rows.size());
  for (const auto& row : rows->rows) out.push_back(sqlitedb::AsString(row[0]));
  return out;
}

}  // namespace lumbra::library
