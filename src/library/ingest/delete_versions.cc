#include "library/ingest/delete_versions.h"

#include <algorithm>
#include <string>
#include <vector>

#include "library/change.h"
#include "library/ingest/prune_internal.h"
#include "library/ingest/versions_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/meta.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// Items out of the Trash with a managed version, not kept and not the
// "original", that is not their own file.
constexpr const char* kCandidates =
    "SELECT DISTINCT i.id, i.rid FROM versions v JOIN items i "
    "ON i.id = v.item_id WHERE v.storage = 'managed' AND NOT "
    "(i.storage = 'managed' AND v.rel_path = i.rel_path) AND v.kept = 0 AND "
    "v.label != 'original' AND i.deleted_at IS NULL ORDER BY i.rid";

}  // namespace

core::Result<DeletedVersions> DeleteOtherVersions(Library& lib,
                                                  const core::Context& ctx,
                                                  const TrashFunc& trash) {
  if (!trash) return DeletedVersions{};
  std::vector<Doomed> marked;
  auto choose = [&]() -> core::Result<std::vector<std::string>> {
    sqlitedb::Conn& w = internal::Writer(lib);
    std::vector<std::string> ids;
    auto r = w.QueryEach(ctx, kCandidates, {},
                         [&](const sqlitedb::Row& row) -> core::Result<void> {
                           ids.push_back(row.Text(0));
                           return {};
                         });
    if (!r) return core::Fail(sqlitedb::Wrap("other versions", r.error()));
    std::vector<Doomed> picked;
    for (const std::string& id : ids) {
      auto item = ItemOn(w, ctx, id);
      if (!item)
        return core::Fail(sqlitedb::Wrap("other versions", item.error()));
      auto vs = versionsOf(w, ctx, *item);
      if (!vs) return core::Fail(sqlitedb::Wrap("other versions", vs.error()));
      for (const Version& v : *vs) {
        if (!removable(v)) continue;
        if (item->Storage == kManaged && v.RelPath == item->RelPath) continue;
        auto path =
            internal::OwnedPath(lib, item->ID, lib.VersionPath(*item, v));
        if (!path) continue;
        picked.push_back({item->ID, v, *path});
      }
    }
    marked = markPruning(lib, picked);
    return std::vector<std::string>{};
  };
  if (auto r = internal::Change(lib, ctx, 0, choose); !r) {
    std::vector<std::string> ids;
    for (const Doomed& d : marked) ids.push_back(d.Version.ID);
    pruningUnmark(lib, ids);
    return core::Fail(r.error());
  }
  if (marked.empty()) return DeletedVersions{};
  auto removed = trashPicked(lib, ctx, marked, trash, removable);
  if (!removed) return core::Fail(removed.error());
  DeletedVersions out;
  for (const Version& v : *removed) {
    ++out.Count;
    out.Bytes += std::max<int64_t>(v.Size, 0);
  }
  if (out.Count == 0 && !ctx.Done()) {
    return core::Fail(
        core::Error("library: the versions could not be moved to the Trash"));
  }
  return out;
}

}  // namespace lumbra::library
