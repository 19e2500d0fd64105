#include "library/derived/suggestions.h"
#include "library/derived/suggestions_internal.h"

#include <algorithm>
#include <utility>

#include "core/bus.h"
#include "core/format.h"
#include "library/catalogue/tag_maker_internal.h"
#include "library/library_internal.h"
#include "library/model/events.h"
#include "library/model/item_reads_internal.h"
#include "library/model/item_row_internal.h"
#include "library/model/setlist_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

// The rows of live, unarchived items; the caller appends its conditions.
constexpr std::string_view kOfLiveUnarchived =
    " JOIN items i ON i.id = s.item_id WHERE i.deleted_at IS NULL AND "
    "i.archived_at = 0";

bool decidedState(std::string_view state) {
  return state == "accepted" || state == "rejected";
}

}  // namespace

void announceSuggestions(Library& lib, Ids ids) {
  ContentChanged ev;
  ev.Library = lib.ID();
  ev.What = "suggestions";
  ev.IDs = std::move(ids);
  core::Publish(internal::EventBus(lib), ev);
}

sqlitedb::Statement folderMembership(std::string_view item_id,
                                     std::string_view folder_id,
                                     const sqlitedb::Value& now) {
  return {
      "INSERT INTO item_folders (item_id, folder_id, added_at) SELECT ?, "
      "id, ? FROM folders WHERE id = ? ON CONFLICT (item_id, folder_id) DO "
      "NOTHING",
      {sqlitedb::Value(item_id), now, sqlitedb::Value(folder_id)}};
}

core::Result<std::vector<FolderSuggestion>> folderSuggestions(
    const Library& lib, const core::Context& ctx, std::string_view extra,
    const sqlitedb::Args& args) {
  std::vector<FolderSuggestion> out;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, "folder suggestions",
                   "SELECT s.item_id, s.folder_id, s.score, s.state, "
                   "s.created_at FROM folder_suggestions s" +
                       std::string(kOfLiveUnarchived) + std::string(extra) +
                       " ORDER BY s.created_at DESC, s.score DESC",
                   args, [&](const sqlitedb::Row& row) {
                     out.push_back({row.Text(0), row.Text(1), row.Float(2),
                                    row.Text(3), rowTime(row, 4)});
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::vector<FieldSuggestion>> fieldSuggestions(
    const Library& lib, const core::Context& ctx, std::string_view extra,
    const sqlitedb::Args& args) {
  std::vector<FieldSuggestion> out;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, "field suggestions",
                   "SELECT s.item_id, s.field, s.value, s.model_fp, s.state, "
                   "s.created_at FROM field_suggestions s" +
                       std::string(kOfLiveUnarchived) + std::string(extra) +
                       " ORDER BY s.created_at DESC",
                   args, [&](const sqlitedb::Row& row) {
                     out.push_back({row.Text(0), row.Text(1), row.Text(2),
                                    row.Text(3), row.Text(4), rowTime(row, 5)});
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<void> SuggestFolders(Library& lib, const core::Context& ctx,
                                  std::string_view item_id,
                                  const std::map<std::string, double>& scores) {
  std::string item(item_id);
  auto r = internal::Change(lib, ctx, 0, [&]() -> core::Result<Ids> {
    sqlitedb::Value now = sqlitedb::MS(internal::Now(lib));
    std::vector<sqlitedb::Statement> statements;
    statements.push_back(
        {"DELETE FROM folder_suggestions WHERE item_id = ? AND state = "
         "'suggested'",
         {sqlitedb::Value(item)}});
    for (const auto& [folder, score] : scores) {
      // A folder that is gone, one the item is in, and one decided before
      // (the conflict) are left out.
      statements.push_back(
          {"INSERT INTO folder_suggestions (item_id, folder_id, score, state, "
           "created_at) SELECT i.id, f.id, ?, 'suggested', ? FROM folders f "
           "JOIN items i ON i.id = ? WHERE f.id = ? AND NOT EXISTS (SELECT 1 "
           "FROM item_folders m WHERE m.item_id = i.id AND m.folder_id = "
           "f.id) ON CONFLICT (item_id, folder_id) DO NOTHING",
           {score, now, sqlitedb::Value(item), sqlitedb::Value(folder)}});
    }
    auto done = internal::Writer(lib).Transaction(ctx, statements);
    if (!done) {
      return core::Fail(sqlitedb::Wrap("folder suggestions", done.error()));
    }
    return Ids();
  });
  if (!r) return r;
  announceSuggestions(lib, {item});
  return {};
}

core::Result<std::vector<FolderSuggestion>> FolderSuggestions(
    const Library& lib, const core::Context& ctx, std::string_view item_id,
    std::string_view state) {
  std::string extra;
  sqlitedb::Args args;
  if (!item_id.empty()) {
    extra += " AND s.item_id = ?";
    args.push_back(sqlitedb::Value(item_id));
  }
  if (!state.empty()) {
    extra += " AND s.state = ?";
    args.push_back(sqlitedb::Value(state));
  }
  return folderSuggestions(lib, ctx, extra, args);
}

core::Result<void> SetFolderSuggestionState(Library& lib,
                                            const core::Context& ctx,
                                            std::string_view item_id,
                                            std::string_view folder_id,
                                            std::string_view state) {
  if (!decidedState(state)) {
    return core::Fail(core::Errorf("folder suggestion state %q: %w", state,
                                   core::ErrInvalidRequest));
  }
  std::string item(item_id), folder(folder_id);
  const bool accepted = state == "accepted";
  // The membership of an accepted suggestion commits with its state, so
  // that no acceptance is recorded without the item in the folder.
  auto r = internal::Change(
      lib, ctx, accepted ? changeItems : 0, [&]() -> core::Result<Ids> {
        auto done = internal::Writer(lib).InTransaction(
            ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
              auto set = oneAs(
                  tx.Exec("UPDATE folder_suggestions SET state = ? WHERE "
                          "item_id = ? AND folder_id = ?",
                          {sqlitedb::Value(state), sqlitedb::Value(item),
                           sqlitedb::Value(folder)}),
                  core::Sprintf("folder suggestion %s for %s", folder, item),
                  "folder suggestion");
              if (!set || !accepted) return set;
              auto in = folderMembership(item, folder,
                                         sqlitedb::MS(internal::Now(lib)));
              auto added = tx.Exec(in.sql, in.args);
              if (!added) {
                return core::Fail(
                    sqlitedb::Wrap("folder suggestion", added.error()));
              }
              return {};
            });
        if (!done) return core::Fail(done.error());
        return accepted ? Ids{item} : Ids();
      });
  if (!r) return r;
  // Accepted: the change announced the item; the folder's auto tags follow
  // as they do for any item put into it.
  if (accepted) return applyAutoTags(lib, ctx, {folder}, {item});
  announceSuggestions(lib, {item});
  return {};
}

core::Result<void> SuggestFields(Library& lib, const core::Context& ctx,
                                 std::string_view item_id,
                                 const std::vector<FieldSuggestion>& fields) {
  if (fields.empty()) return {};
  std::string item(item_id);
  auto r = internal::Change(lib, ctx, 0, [&]() -> core::Result<Ids> {
    sqlitedb::Value now = sqlitedb::MS(internal::Now(lib));
    std::vector<sqlitedb::Statement> statements;
    std::vector<std::string_view> cleared;
    for (const FieldSuggestion& f : fields) {
      if (std::find(cleared.begin(), cleared.end(), f.Field) != cleared.end()) {
        continue;
      }
      cleared.push_back(f.Field);
      statements.push_back(
          {"DELETE FROM field_suggestions WHERE item_id = ? AND field = ? AND "
           "state = 'suggested'",
           {sqlitedb::Value(item), sqlitedb::Value(f.Field)}});
    }
    for (const FieldSuggestion& f : fields) {
      if (f.Value.empty()) continue;
      statements.push_back(
          {"INSERT INTO field_suggestions (item_id, field, value, model_fp, "
           "state, created_at) SELECT id, ?, ?, ?, 'suggested', ? FROM items "
           "WHERE id = ? ON CONFLICT (item_id, field, value) DO NOTHING",
           {sqlitedb::Value(f.Field), sqlitedb::Value(f.Value),
            sqlitedb::Value(f.ModelFP), now, sqlitedb::Value(item)}});
    }
    auto done = internal::Writer(lib).Transaction(ctx, statements);
    if (!done) {
      return core::Fail(sqlitedb::Wrap("field suggestions", done.error()));
    }
    return Ids();
  });
  if (!r) return r;
  announceSuggestions(lib, {item});
  return {};
}

core::Result<std::vector<FieldSuggestion>> FieldSuggestions(
    const Library& lib, const core::Context& ctx, std::string_view item_id,
    std::string_view field, std::string_view state) {
  std::string extra;
  sqlitedb::Args args;
  const std::pair<std::string_view, std::string_view> kConditions[] = {
      {"s.item_id", item_id}, {"s.field", field}, {"s.state", state}};
  for (const auto& [column, value] : kConditions) {
    if (value.empty()) continue;
    extra += " AND " + std::string(column) + " = ?";
    args.push_back(sqlitedb::Value(value));
  }
  return fieldSuggestions(lib, ctx, extra, args);
}

core::Result<void> SetFieldSuggestionState(
    Library& lib, const core::Context& ctx, std::string_view item_id,
    std::string_view field, std::string_view value, std::string_view state) {
  std::string item(item_id);
  auto r = internal::Change(lib, ctx, 0, [&]() -> core::Result<Ids> {
    auto done = oneAs(
        internal::Writer(lib).Exec(
            ctx,
            "UPDATE field_suggestions SET state = ? WHERE item_id = ? AND "
            "field = ? AND value = ?",
            {sqlitedb::Value(state), sqlitedb::Value(item),
             sqlitedb::Value(field), sqlitedb::Value(value)}),
        core::Sprintf("%s suggestion %q for %s", field, value, item),
        "field suggestion");
    if (!done) return core::Fail(done.error());
    return Ids();
  });
  if (!r) return r;
  announceSuggestions(lib, {item});
  return {};
}

}  // namespace lumbra::library
