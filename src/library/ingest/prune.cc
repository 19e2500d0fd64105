#include "library/ingest/prune.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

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

bool removable(const Version& v) {
  return !v.Primary && !v.Kept && v.Storage == kManaged &&
         v.Label != "original";
}

std::vector<Doomed> markPruning(const Library& lib,
                                const std::vector<Doomed>& picked) {
  std::vector<std::string> ids;
  for (const Doomed& d : picked) ids.push_back(d.Version.ID);
  std::vector<std::string> got = pruningMark(lib, ids);
  std::vector<Doomed> out;
  size_t next = 0;
  for (const Doomed& d : picked) {
    if (next < got.size() && got[next] == d.Version.ID) {
      out.push_back(d);
      ++next;
    }
  }
  return out;
}

core::Result<std::vector<Version>> trashPicked(
    Library& lib, const core::Context& ctx, const std::vector<Doomed>& marked,
    const TrashFunc& trash, const VersionFilter& filter) {
  std::vector<std::string> ids;
  for (const Doomed& d : marked) ids.push_back(d.Version.ID);
  struct Unmark {
    const Library& lib;
    const std::vector<std::string>& ids;
    ~Unmark() { pruningUnmark(lib, ids); }
  } unmark{lib, ids};

  std::vector<const Doomed*> gone;
  for (const Doomed& d : marked) {
    if (ctx.Done()) break;
    struct stat st;
    if (::lstat(d.Path.c_str(), &st) != 0 && errno == ENOENT) {
      gone.push_back(&d);
      continue;
    }
    if (trash && trash(d.Path)) gone.push_back(&d);
  }
  if (gone.empty()) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    return std::vector<Version>{};
  }
  // Items in the order they first appear, each with its gone versions.
  std::vector<std::pair<std::string, std::vector<const Doomed*>>> by_item;
  for (const Doomed* d : gone) {
    auto it = std::find_if(by_item.begin(), by_item.end(),
                           [&](const auto& e) { return e.first == d->ItemID; });
    if (it == by_item.end()) {
      by_item.push_back({d->ItemID, {d}});
    } else {
      it->second.push_back(d);
    }
  }

  // The files are in the Trash: their rows go even when the caller gave up.
  const core::Context after = core::Context::Background();
  std::vector<Version> removed;
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    removed.clear();
    std::vector<std::string> changed;
    for (const auto& [item_id, doomed] : by_item) {
      auto item = ItemOn(internal::Writer(lib), after, item_id);
      if (!item) {
        if (core::Is(item.error(), core::ErrNotFound)) continue;
        return core::Fail(item.error());
      }
      auto vs = versionsOf(internal::Writer(lib), after, *item);
      if (!vs) return core::Fail(vs.error());
      bool any = false;
      for (const Doomed* d : doomed) {
        auto row = std::find_if(vs->begin(), vs->end(), [&](const Version& v) {
          return v.ID == d->Version.ID;
        });
        if (row == vs->end() || !filter(*row)) continue;
        auto del = internal::Writer(lib).Exec(
            after, "DELETE FROM versions WHERE id = ?",
            {sqlitedb::Value(row->ID)});
        if (!del) {
          return core::Fail(sqlitedb::Wrap("prune versions", del.error()));
        }
        removed.push_back(*row);
        any = true;
      }
      if (any) changed.push_back(item_id);
    }
    return changed;
  };
  auto r = internal::Change(lib, after, changeItems, write);
  if (!r) return core::Fail(r.error());
  return removed;
}

core::Result<std::vector<Version>> PruneVersions(Library& lib,
                                                 const core::Context& ctx,
                                                 std::string_view id,
                                                 std::string_view tool,
                                                 int keep,
                                                 const TrashFunc& trash) {
  if (keep <= 0 || tool.empty() || !trash) return std::vector<Version>{};
  const std::string tool_id(tool);
  VersionFilter by_tool = [tool_id](const Version& v) {
    return v.Plugin == tool_id && removable(v);
  };

  // Choosing runs under the library's mutex: no other write sees a version
  // picked and not yet marked.
  std::vector<Doomed> marked;
  auto choose = [&]() -> core::Result<std::vector<std::string>> {
    auto item = ItemOn(internal::Writer(lib), ctx, id);
    if (!item) return core::Fail(item.error());
    auto vs = versionsOf(internal::Writer(lib), ctx, *item);
    if (!vs) return core::Fail(vs.error());
    std::vector<Version> candidates;
    for (const Version& v : *vs) {
      if (by_tool(v)) candidates.push_back(v);
    }
    if (candidates.size() <= static_cast<size_t>(keep)) {
      return std::vector<std::string>{};
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Version& a, const Version& b) { return a.N > b.N; });
    std::vector<Doomed> picked;
    for (size_t i = static_cast<size_t>(keep); i < candidates.size(); ++i) {
      auto path = internal::OwnedPath(
          lib, item->ID, lib.VersionPath(*item, candidates[i]));
      if (!path) continue;
      picked.push_back({item->ID, candidates[i], *path});
    }
    marked = markPruning(lib, picked);
    return std::vector<std::string>{};
  };
  if (auto r = internal::Change(lib, ctx, 0, choose); !r) {
    // Marks made before a failure to commit nothing are dropped again.
    std::vector<std::string> ids;
    for (const Doomed& d : marked) ids.push_back(d.Version.ID);
    pruningUnmark(lib, ids);
    return core::Fail(r.error());
  }
  if (marked.empty()) return std::vector<Version>{};
  return trashPicked(lib, ctx, marked, trash, by_tool);
}

}  // namespace lumbra::library
