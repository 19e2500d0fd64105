#include "library/catalogue/folder_order.h"
#include "library/catalogue/folder_order_internal.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "core/format.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/item_rows.h"
#include "library/library.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"
#include "library/library_internal.h"
#include "library/model/item_reads_internal.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

struct Member {
  std::string id;
  double position = 0;
};

constexpr std::string_view kSetPosition =
    "UPDATE item_folders SET position = ? WHERE folder_id = ? AND item_id = ?";

}  // namespace

core::Result<Ids> FolderOrder(const Library& lib, const core::Context& ctx,
                              std::string_view folder_id) {
  Ids out;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, "folder order",
                   "SELECT m.item_id FROM item_folders AS m JOIN items AS i ON "
                   "i.id = m.item_id WHERE m.folder_id = ? AND i.deleted_at IS "
                   "NULL ORDER BY m.position, m.added_at",
                   {sqlitedb::Value(folder_id)}, [&](const sqlitedb::Row& row) {
                     out.push_back(row.Text(0));
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<void> MoveInFolder(Library& lib, const core::Context& ctx,
                                std::string_view folder_id, const Ids& ids,
                                std::string_view before) {
  if (ids.empty()) return {};
  std::string folder(folder_id);
  std::string before_id(before);
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    std::vector<Member> all;
    auto r = eachRow(internal::Writer(lib), ctx, "folder order",
                     "SELECT item_id, position FROM item_folders WHERE "
                     "folder_id = ? ORDER BY position, added_at",
                     {sqlitedb::Value(folder)}, [&](const sqlitedb::Row& row) {
                       all.push_back({row.Text(0), row.Float(1)});
                     });
    if (!r) return core::Fail(r.error());

    std::set<std::string> given(ids.begin(), ids.end());
    std::set<std::string> present;
    std::vector<Member> rest;
    for (auto& m : all) {
      if (given.contains(m.id)) {
        present.insert(m.id);
      } else {
        rest.push_back(m);
      }
    }
    Ids moving;
    std::set<std::string> seen;
    for (const auto& id : ids) {
      if (present.contains(id) && seen.insert(id).second) moving.push_back(id);
    }
    if (moving.empty()) {
      return core::Fail(core::Errorf("folder %s: the items are not in it: %w",
                                     folder, core::ErrNotFound));
    }

    size_t at = rest.size();
    if (!before_id.empty()) {
      for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i].id == before_id) {
          at = i;
          break;
        }
      }
    }
    const double n = static_cast<double>(moving.size());
    double lo = 0;
    double hi = 0;
    if (rest.empty()) {
      lo = 0;
      hi = n + 1;
    } else if (at == 0) {
      hi = rest.front().position;
      lo = hi - (n + 1);
    } else if (at == rest.size()) {
      lo = rest.back().position;
      hi = lo + (n + 1);
    } else {
      lo = rest[at - 1].position;
      hi = rest[at].position;
    }
    const double step = (hi - lo) / (n + 1);
    std::vector<double> spread;
    bool renumber = !(step >= kMinOrderStep);
    // Far from 0 a step can be wide enough and still round a position onto
    // a neighbour's (or to infinity): each one must lie strictly between
    // the one before it and hi, else the order would not be what was asked.
    double prev = lo;
    for (size_t k = 1; k <= moving.size() && !renumber; ++k) {
      double p = std::fma(static_cast<double>(k), step, lo);
      if (p == 0 || !(p > prev && p < hi)) renumber = true;
      spread.push_back(p);
      prev = p;
    }

    std::vector<sqlitedb::Statement> statements;
    Ids changed;
    if (renumber) {
      Ids order;
      for (size_t i = 0; i < at; ++i) order.push_back(rest[i].id);
      order.insert(order.end(), moving.begin(), moving.end());
      for (size_t i = at; i < rest.size(); ++i) order.push_back(rest[i].id);
      for (size_t i = 0; i < order.size(); ++i) {
        statements.push_back({std::string(kSetPosition),
                              {static_cast<double>(i + 1),
                               sqlitedb::Value(folder),
                               sqlitedb::Value(order[i])}});
      }
      changed = std::move(order);
    } else {
      for (size_t i = 0; i < moving.size(); ++i) {
        statements.push_back({std::string(kSetPosition),
                              {spread[i], sqlitedb::Value(folder),
                               sqlitedb::Value(moving[i])}});
      }
      changed = moving;
    }
    auto done = internal::Writer(lib).Transaction(ctx, statements);
    if (!done) return core::Fail(sqlitedb::Wrap("folder order", done.error()));
    return changed;
  });
}

core::Result<void> SetFolderPosition(Library& lib, const core::Context& ctx,
                                     std::string_view folder_id,
                                     std::string_view item_id,
                                     double position) {
  // An infinite position would reach item.json as null, which the repair
  // cannot read back; NaN cannot be stored at all.
  if (!std::isfinite(position)) {
    return core::Fail(
        core::Errorf("folder order: position %v is not a finite number: %w",
                     position, core::ErrInvalidRequest));
  }
  std::string item(item_id);
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    auto done = internal::Writer(lib).Exec(
        ctx, kSetPosition,
        {position, sqlitedb::Value(folder_id), sqlitedb::Value(item)});
    if (!done) return core::Fail(sqlitedb::Wrap("folder order", done.error()));
    return Ids{item};
  });
}

core::Result<std::map<std::string, double>> folderPositions(
    sqlitedb::Conn& conn, const core::Context& ctx, std::string_view item_id) {
  std::map<std::string, double> out;
  auto r = eachRow(
      conn, ctx, "folder positions",
      "SELECT folder_id, position FROM item_folders WHERE item_id = ?",
      {sqlitedb::Value(item_id)},
      [&](const sqlitedb::Row& row) { out[row.Text(0)] = row.Float(1); });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<void> MoveFolders(Library& lib, const core::Context& ctx,
                               const Ids& ids, std::string_view parent_id,
                               std::string_view before) {
  std::string parent(parent_id);
  std::string before_id(before);
  return internal::Change(lib, ctx, changeFolders, [&]() -> core::Result<Ids> {
    sqlitedb::Conn& db = internal::Writer(lib);
    std::unordered_map<std::string, std::string> parents;
    auto r = eachRow(db, ctx, "folders", "SELECT id, parent_id FROM folders",
                     {}, [&](const sqlitedb::Row& row) {
                       parents[row.Text(0)] = row.Text(1);
                     });
    if (!r) return core::Fail(r.error());
    if (!parent.empty() && !parents.contains(parent)) {
      return core::Fail(
          core::Errorf("folder %s: %w", parent, core::ErrNotFound));
    }
    std::set<std::string> chosen;
    for (const auto& id : ids) {
      if (parents.contains(id)) chosen.insert(id);
    }
    // Walks stop after more steps than there are folders, so that a loop in
    // stored parents cannot hang them. Gives the first chosen folder met
    // from `from` upwards, `from` included, or "".
    auto chosenAbove = [&](const std::string& from) -> std::string {
      std::string at = from;
      for (size_t steps = 0; !at.empty() && steps <= parents.size(); ++steps) {
        if (chosen.contains(at)) return at;
        auto it = parents.find(at);
        if (it == parents.end()) break;
        at = it->second;
      }
      return "";
    };
    if (!parent.empty()) {
      std::string inside = chosenAbove(parent);
      if (!inside.empty()) {
        return core::Fail(core::Errorf("folder %s: cannot move into itself: %w",
                                       inside, core::ErrInvalidRequest));
      }
    }
    // A folder whose stored parents lead back to itself has no true
    // ancestor: it moves, so that moving it out breaks the loop.
    auto inLoop = [&](const std::string& id) {
      std::string at = parents[id];
      for (size_t steps = 0; !at.empty() && steps <= parents.size(); ++steps) {
        if (at == id) return true;
        auto it = parents.find(at);
        if (it == parents.end()) break;
        at = it->second;
      }
      return false;
    };
    Ids moving;
    std::set<std::string> seen;
    for (const auto& id : ids) {
      if (!chosen.contains(id) || !seen.insert(id).second) continue;
      if (!inLoop(id) && !chosenAbove(parents[id]).empty()) continue;
      moving.push_back(id);
    }
    if (moving.empty()) return Ids();

    std::set<std::string> moved(moving.begin(), moving.end());
    Ids siblings;
    r = eachRow(db, ctx, "folders",
                "SELECT id FROM folders WHERE parent_id IS ? ORDER BY "
                "position, id",
                {sqlitedb::Nullable(parent)}, [&](const sqlitedb::Row& row) {
                  std::string id = row.Text(0);
                  if (!moved.contains(id)) siblings.push_back(std::move(id));
                });
    if (!r) return core::Fail(r.error());
    auto at = std::find(siblings.begin(), siblings.end(), before_id);
    if (before_id.empty()) at = siblings.end();
    siblings.insert(at, moving.begin(), moving.end());

    sqlitedb::Value now = sqlitedb::MS(internal::Now(lib));
    std::vector<sqlitedb::Statement> statements;
    for (const auto& id : moving) {
      statements.push_back(
          {"UPDATE folders SET parent_id = ?, updated_at = ? WHERE id = ?",
           {sqlitedb::Nullable(parent), now, sqlitedb::Value(id)}});
    }
    for (size_t i = 0; i < siblings.size(); ++i) {
      statements.push_back({"UPDATE folders SET position = ? WHERE id = ?",
                            {static_cast<int64_t>(i),
                             sqlitedb::Value(siblings[i])}});
    }
    auto done = db.Transaction(ctx, statements);
    if (!done) return core::Fail(sqlitedb::Wrap("folders", done.error()));
    return Ids();
  });
}

}  // namespace lumbra::library
