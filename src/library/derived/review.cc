// What waits for review, and the AI pipeline's withdrawals of tag
// suggestions. Decide is in review_decide.cc.
#include "library/derived/review.h"
#include "library/derived/review_internal.h"

#include <utility>

#include "library/catalogue/folders_internal.h"
#include "library/catalogue/tags.h"
#include "library/catalogue/tags_internal.h"
#include "library/derived/ai_runs_internal.h"
#include "library/derived/suggestions_internal.h"
#include "library/library_internal.h"
#include "library/model/item_reads_internal.h"
#include "library/model/item_row_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

// The live, unarchived items with anything pending. A proposed name equal
// to the item's own (in any ASCII letter case) is nothing to decide.
constexpr std::string_view kPendingItems =
    "SELECT i.id FROM items i WHERE i.deleted_at IS NULL AND i.archived_at = "
    "0 AND i.id IN (SELECT item_id FROM item_tags WHERE state = 'suggested' "
    "UNION SELECT item_id FROM folder_suggestions WHERE state = 'suggested' "
    "UNION SELECT s.item_id FROM field_suggestions s JOIN items n ON n.id = "
    "s.item_id WHERE s.state = 'suggested' AND NOT (s.field IN ('title', "
    "'filename') AND lower(s.value) = lower(n.name)))";

// One withdrawal: runs the write in a change that rewrites the sidecars of
// the items it returns and announces them as "suggestions".
core::Result<void> withdraw(
    Library& lib, const core::Context& ctx,
    const std::function<core::Result<Ids>(sqlitedb::Tx&)>& write) {
  return internal::Change(
      lib, ctx, changeItems | changeSuggestions, [&]() -> core::Result<Ids> {
        Ids named;
        auto done = internal::Writer(lib).InTransaction(
            ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
              auto ids = write(tx);
              if (!ids) return core::Fail(ids.error());
              named = std::move(*ids);
              return {};
            });
        if (!done)
          return core::Fail(sqlitedb::Wrap("suggestions", done.error()));
        return named;
      });
}

// Deletes the item's pending suggestions from the source matching the extra
// condition, naming the item when one was deleted.
core::Result<void> withdrawFromItem(Library& lib, const core::Context& ctx,
                                    std::string_view item_id,
                                    std::string_view source,
                                    std::string_view extra,
                                    sqlitedb::Args extra_args) {
  std::string item(item_id);
  return withdraw(lib, ctx, [&](sqlitedb::Tx& tx) -> core::Result<Ids> {
    sqlitedb::Args args{sqlitedb::Value(item), sqlitedb::Value(source)};
    for (auto& a : extra_args) args.push_back(a);
    auto r = tx.Exec(
        "DELETE FROM item_tags WHERE item_id = ? AND source = ? AND state = "
        "'suggested'" +
            std::string(extra),
        args);
    if (!r) return core::Fail(r.error());
    return r->changes > 0 ? Ids{item} : Ids();
  });
}

}  // namespace

core::Result<std::vector<PendingTag>> pendingTags(const Library& lib,
                                                  const core::Context& ctx,
                                                  std::string_view extra,
                                                  const sqlitedb::Args& args) {
  std::vector<PendingTag> out;
  auto r = eachRow(
      internal::Reader(lib, ctx), ctx, "pending tags",
      "SELECT " + prefix("t", kTagColumns) +
          ", x.item_id, x.source, x.confidence, x.created_at FROM item_tags x "
          "JOIN tags t ON t.id = x.tag_id JOIN items i ON i.id = x.item_id "
          "WHERE x.state = 'suggested' AND i.deleted_at IS NULL AND "
          "i.archived_at = 0" +
          std::string(extra) + " ORDER BY x.created_at DESC, x.confidence DESC",
      args, [&](const sqlitedb::Row& row) {
        out.push_back({row.Text(9), scanTag(row), row.Text(10), row.Float(11),
                       rowTime(row, 12)});
      });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::vector<PendingTag>> PendingTags(const Library& lib,
                                                  const core::Context& ctx) {
  return pendingTags(lib, ctx, "", {});
}

core::Result<int64_t> PendingItems(const Library& lib,
                                   const core::Context& ctx) {
  int64_t n = 0;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, "pending items",
                   "SELECT count(*) FROM (" + std::string(kPendingItems) + ")",
                   {}, [&](const sqlitedb::Row& row) { n = row.Int(0); });
  if (!r) return core::Fail(r.error());
  return n;
}

core::Result<std::set<std::string>> PendingItemIDs(const Library& lib,
                                                   const core::Context& ctx) {
  std::set<std::string> out;
  auto r =
      eachRow(internal::Reader(lib, ctx), ctx, "pending items", kPendingItems,
              {}, [&](const sqlitedb::Row& row) { out.insert(row.Text(0)); });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<Pending> PendingOf(const Library& lib, const core::Context& ctx,
                                const Ids& ids) {
  Pending out;
  if (ids.empty()) return out;
  sqlitedb::Args args{sqlitedb::Value(jsonList(ids))};
  const std::string in = " IN " + std::string(kJSONEach);
  auto tags = pendingTags(lib, ctx, " AND x.item_id" + in, args);
  if (!tags) return core::Fail(tags.error());
  // "+s.state": the rows are found by item id, not by the index on state.
  auto folders = folderSuggestions(
      lib, ctx, " AND +s.state = 'suggested' AND s.item_id" + in, args);
  if (!folders) return core::Fail(folders.error());
  auto fields = fieldSuggestions(
      lib, ctx, " AND s.state = 'suggested' AND s.item_id" + in, args);
  if (!fields) return core::Fail(fields.error());
  out.Tags = std::move(*tags);
  out.Folders = std::move(*folders);
  out.Fields = std::move(*fields);
  return out;
}

core::Result<void> ClearSuggestions(Library& lib, const core::Context& ctx,
                                    std::string_view item_id,
                                    std::string_view source) {
  return withdrawFromItem(lib, ctx, item_id, source, "", {});
}

core::Result<void> DropSuggestions(Library& lib, const core::Context& ctx,
                                   std::string_view item_id,
                                   std::string_view source, double below) {
  return withdrawFromItem(lib, ctx, item_id, source, " AND confidence < ?",
                          {below});
}

core::Result<void> DropTagSuggestions(Library& lib, const core::Context& ctx,
                                      std::string_view item_id,
                                      std::string_view source,
                                      const Ids& tag_ids) {
  if (tag_ids.empty()) return {};
  std::string item(item_id);
  return withdraw(lib, ctx, [&](sqlitedb::Tx& tx) -> core::Result<Ids> {
    for (const std::string& tag : tag_ids) {
      auto r = tx.Exec(
          "DELETE FROM item_tags WHERE item_id = ? AND source = ? AND tag_id "
          "= ? AND state = 'suggested'",
          {sqlitedb::Value(item), sqlitedb::Value(source),
           sqlitedb::Value(tag)});
      if (!r) return core::Fail(r.error());
    }
    return Ids{item};
  });
}

core::Result<void> DropSourceSuggestions(Library& lib, const core::Context& ctx,
                                         std::string_view source,
                                         std::string_view task) {
  auto r = withdraw(lib, ctx, [&](sqlitedb::Tx& tx) -> core::Result<Ids> {
    auto held = tx.Query(
        "SELECT DISTINCT item_id FROM item_tags WHERE source = ? AND state = "
        "'suggested' ORDER BY item_id",
        {sqlitedb::Value(source)});
    if (!held) return core::Fail(held.error());
    if (held->rows.empty()) return Ids();
    Ids items;
    for (const auto& row : held->rows) {
      items.push_back(sqlitedb::AsString(row[0]));
    }
    auto gone = tx.Exec(
        "DELETE FROM item_tags WHERE source = ? AND state = 'suggested'",
        {sqlitedb::Value(source)});
    if (!gone) return core::Fail(gone.error());
    return items;
  });
  if (!r) return r;
  return forgetTaskRuns(lib, ctx, task);
}

}  // namespace lumbra::library
