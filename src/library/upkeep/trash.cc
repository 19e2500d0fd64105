#include "library/upkeep/trash.h"
#include "library/upkeep/trash_internal.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bus.h"
#include "core/format.h"
#include "core/timeutil.h"
#include "library/item_files_internal.h"
#include "library/library.h"
#include "library/catalogue/stacks_internal.h"
#include "library/derived/vectors_internal.h"
#include "library/library_internal.h"
#include "library/model/events.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;
namespace fs = std::filesystem;

namespace {

using Ids = std::vector<std::string>;

// Now in Unix milliseconds, or NULL when the clock gives the zero time.
sqlitedb::Value nowValue(const Library& lib) {
  core::Time now = internal::Now(lib);
  if (now == core::Time{}) return sqlitedb::Value();
  return sqlitedb::Value(core::UnixMilli(now));
}

core::Result<void> setDeleted(Library& lib, const core::Context& ctx,
                              const Ids& ids, bool trash) {
  if (ids.empty()) return {};
  sqlitedb::Value now = nowValue(lib);
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    std::vector<sqlitedb::Statement> statements;
    statements.reserve(ids.size());
    for (const auto& id : ids) {
      if (trash) {
        statements.push_back(
            {"UPDATE items SET deleted_at = ?, updated_at = ? "
             "WHERE id = ? AND deleted_at IS NULL",
             {now, now, sqlitedb::Value(id)}});
      } else {
        statements.push_back(
            {"UPDATE items SET deleted_at = NULL, updated_at = ? WHERE id = ?",
             {now, sqlitedb::Value(id)}});
      }
    }
    auto done = internal::Writer(lib).Transaction(ctx, statements);
    if (!done) {
      return core::Fail(
          sqlitedb::Wrap(trash ? "trash" : "restore", done.error()));
    }
    return ids;
  });
}

// What the first step of a purge found.
struct Doomed {
  Ids ids;
  std::set<std::string> stacks;
  std::vector<int64_t> rids;
};

core::Result<Doomed> selectDoomed(Library& lib, const core::Context& ctx,
                                  const std::string& cond,
                                  const sqlitedb::Args& args) {
  auto rows = internal::Writer(lib).Query(
      ctx, "SELECT id, stack_id, rid FROM items WHERE " + cond, args);
  if (!rows) return core::Fail(sqlitedb::Wrap("purge", rows.error()));
  Doomed out;
  for (const auto& row : rows->rows) {
    out.ids.push_back(sqlitedb::AsString(row[0]));
    std::string stack = sqlitedb::AsString(row[1]);
    if (!stack.empty()) out.stacks.insert(std::move(stack));
    out.rids.push_back(sqlitedb::AsInt(row[2]));
  }
  return out;
}

// Renames the item's folder aside and removes it; true when nothing of it
// is left under either name.
bool removeFolder(const Library& lib, const std::string& id) {
  const std::string dir = lib.ItemDir(id);
  const std::string aside = lib.Dir() + "/items/" + purgedName(id);
  std::error_code ec;
  fs::remove_all(aside, ec);  // a former purge's leftover of the same id
  if (std::rename(dir.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
    return false;
  }
  fs::remove_all(aside, ec);
  return !fs::exists(fs::symlink_status(dir, ec)) &&
         !fs::exists(fs::symlink_status(aside, ec));
}

std::string jsonIds(const Ids& ids) { return nlohmann::json(ids).dump(); }

}  // namespace

std::string purgedName(std::string_view id) {
  return "." + std::string(id) + ".purged.tmp";
}

core::Result<void> Trash(Library& lib, const core::Context& ctx,
                         const Ids& ids) {
  return setDeleted(lib, ctx, ids, true);
}

core::Result<void> Restore(Library& lib, const core::Context& ctx,
                           const Ids& ids) {
  return setDeleted(lib, ctx, ids, false);
}

PurgeResult purge(Library& lib, const core::Context& ctx,
                  const std::string& cond, const sqlitedb::Args& args) {
  // A first look outside the mutex: the items found are recorded as sidecars
  // to redo before their rows go, so that a kill after the commit leaves
  // their folders for the next open to remove (an item key without a row).
  auto seen = selectDoomed(lib, ctx, cond, args);
  if (!seen) return {.Err = seen.error()};
  if (seen->ids.empty()) return {};
  if (auto r = internal::PendItems(lib, ctx, seen->ids); !r) {
    return {.Err = sqlitedb::Wrap("purge", r.error())};
  }

  Ids purged;
  auto changed = internal::Change(
      lib, ctx, changeItems, [&]() -> core::Result<Ids> {
        // Only items seen above and still matching now.
        sqlitedb::Args all = args;
        all.push_back(sqlitedb::Value(jsonIds(seen->ids)));
        auto doomed = selectDoomed(
            lib, ctx,
            "(" + cond + ") AND id IN (SELECT value FROM json_each(?))", all);
        if (!doomed) return core::Fail(doomed.error());
        if (doomed->ids.empty()) return Ids();
        // The rows go and the stacks they leave are made sound again, in
        // one transaction.
        Ids restacked;
        auto done = internal::Writer(lib).InTransaction(
            ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
              for (const auto& id : doomed->ids) {
                auto r = tx.Exec("DELETE FROM items WHERE id = ?",
                                 {sqlitedb::Value(id)});
                if (!r) return core::Fail(r.error());
              }
              auto stacks = normalizeStacks(
                  tx, Ids(doomed->stacks.begin(), doomed->stacks.end()));
              if (!stacks) return core::Fail(stacks.error());
              restacked = std::move(*stacks);
              return {};
            });
        if (!done) return core::Fail(sqlitedb::Wrap("purge", done.error()));
        // The in-memory vector index drops the vectors of the rows gone.
        changedVectors(lib, doomed->rids);
        purged = std::move(doomed->ids);
        return restacked;
      });

  // The folders and thumbnails of the items gone. Those of an item whose
  // folder could not be removed stay recorded, for the next open or Resync
  // to try again.
  Ids gone, stuck;
  const std::set<std::string> purged_set(purged.begin(), purged.end());
  for (const std::string& id : purged) {
    if (!sqlitedb::ValidID(id)) continue;
    (removeFolder(lib, id) ? gone : stuck).push_back(id);
    removeItemFiles(lib, id);  // thumbnails; the folder is gone already
  }
  Ids drop = gone;
  for (const std::string& id : seen->ids) {
    if (!purged_set.contains(id)) drop.push_back(id);  // rows still there
  }
  internal::UnpendItems(lib, ctx, drop);

  PurgeResult out{.Count = static_cast<int64_t>(purged.size())};
  if (!changed) {
    out.Err = changed.error();
  } else if (!stuck.empty()) {
    out.Err = core::Errorf(
        "library: could not remove the folders of %d deleted items (%s…): %w",
        stuck.size(), stuck.front(), core::ErrBusy);
  }
  if (!purged.empty()) {
    ContentChanged ev;
    ev.Library = lib.ID();
    ev.What = "items";
    ev.IDs = purged;
    core::Publish(internal::EventBus(lib), ev);
  }
  return out;
}

PurgeResult EmptyTrash(Library& lib, const core::Context& ctx) {
  return purge(lib, ctx, "deleted_at IS NOT NULL", {});
}

PurgeResult PurgeTrash(Library& lib, const core::Context& ctx) {
  return PurgeTrashOlder(lib, ctx, kTrashKeep);
}

PurgeResult PurgeTrashOlder(Library& lib, const core::Context& ctx,
                            std::chrono::milliseconds age) {
  if (age.count() <= 0) return {};
  int64_t before = core::UnixMilli(internal::Now(lib)) - age.count();
  return purge(lib, ctx, "deleted_at IS NOT NULL AND deleted_at < ?",
               {sqlitedb::Value(before)});
}

PurgeResult DeleteItems(Library& lib, const core::Context& ctx,
                        const Ids& ids) {
  if (ids.empty()) return {};
  for (const std::string& id : ids) {
    if (auto valid = sqlitedb::ValidID(id); !valid) {
      return {.Err = core::Errorf("id %q: %w", id, core::ErrInvalidRequest)};
    }
  }
  return purge(lib, ctx, "id IN (SELECT value FROM json_each(?))",
               {sqlitedb::Value(jsonIds(ids))});
}

}  // namespace lumbra::library
