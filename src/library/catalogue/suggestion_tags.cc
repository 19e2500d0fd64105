#include "library/catalogue/suggestion_tags.h"
#include "library/catalogue/suggestion_tags_internal.h"

#include "library/catalogue/item_rows.h"
#include "library/library_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/model/names.h"
#include "library/model/item_reads_internal.h"
#include "search/runes.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

// The candidates of a pruning, with " AND t.id IN (...)" when listed.
std::string candidates(bool listed) {
  std::string sql =
      "SELECT t.id FROM suggestion_tags s JOIN tags t ON t.id = s.tag_id "
      "WHERE t.color = '' AND t.starred = 0 AND t.group_id IS NULL AND NOT "
      "EXISTS (SELECT 1 FROM item_tags x WHERE x.tag_id = t.id AND x.state "
      "IN ('accepted', 'suggested'))";
  if (listed) sql += " AND t.id IN " + std::string(kJSONEach);
  return sql;
}

}  // namespace

std::string declinedKey(std::string_view name) {
  return search::lowerText(CleanName(name, kNameLimit));
}

core::Result<std::set<std::string>> declinedTagsOn(sqlitedb::Conn& conn,
                                                   const core::Context& ctx,
                                                   std::string_view item_id) {
  std::set<std::string> out;
  auto r = eachRow(conn, ctx, "declined tags",
                   "SELECT value FROM field_suggestions WHERE item_id = ? AND "
                   "field = 'new_tag' AND state = 'rejected'",
                   {sqlitedb::Value(item_id)}, [&](const sqlitedb::Row& row) {
                     out.insert(declinedKey(row.Text(0)));
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::set<std::string>> DeclinedTags(const Library& lib,
                                                 const core::Context& ctx,
                                                 std::string_view item_id) {
  return declinedTagsOn(internal::Reader(lib, ctx), ctx, item_id);
}

core::Result<void> PruneTags(Library& lib, const core::Context& ctx) {
  return pruneTagsAmong(lib, ctx, std::nullopt);
}

core::Result<void> pruneTagsAmong(Library& lib, const core::Context& ctx,
                                  const std::optional<Ids>& tag_ids) {
  if (tag_ids && tag_ids->empty()) return {};
  const bool listed = tag_ids.has_value();
  sqlitedb::Args args;
  if (listed) args.push_back(sqlitedb::Value(jsonList(*tag_ids)));
  const std::string query = candidates(listed);

  auto probe = internal::Reader(lib, ctx).Query(ctx, query + " LIMIT 1", args);
  if (!probe) return core::Fail(sqlitedb::Wrap("prune tags", probe.error()));
  if (probe->rows.empty()) return {};

  return internal::Change(
      lib, ctx, changeTags | changeSuggestions, [&]() -> core::Result<Ids> {
        Ids items;
        auto done = internal::Writer(lib).InTransaction(
            ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
              auto found = tx.Query(query, args);
              if (!found) return core::Fail(found.error());
              if (found->rows.empty()) return {};
              Ids tags;
              for (const auto& r : found->rows) {
                tags.push_back(sqlitedb::AsString(r[0]));
              }
              sqlitedb::Value list(jsonList(tags));
              auto held = tx.Query(
                  "SELECT DISTINCT item_id FROM item_tags WHERE tag_id IN " +
                      std::string(kJSONEach),
                  {list});
              if (!held) return core::Fail(held.error());
              for (const auto& r : held->rows) {
                items.push_back(sqlitedb::AsString(r[0]));
              }
              auto kept = tx.Exec(
                  "INSERT INTO field_suggestions (item_id, field, value, "
                  "model_fp, state, created_at) SELECT x.item_id, 'new_tag', "
                  "t.name, '', 'rejected', x.created_at FROM item_tags x JOIN "
                  "tags t ON t.id = x.tag_id WHERE x.state = 'rejected' AND "
                  "x.tag_id IN " +
                      std::string(kJSONEach) +
                      " ON CONFLICT (item_id, field, value) DO UPDATE SET "
                      "state = 'rejected'",
                  {list});
              if (!kept) return core::Fail(kept.error());
              auto gone = tx.Exec(
                  "DELETE FROM tags WHERE id IN " + std::string(kJSONEach),
                  {list});
              if (!gone) return core::Fail(gone.error());
              return {};
            });
        if (!done)
          return core::Fail(sqlitedb::Wrap("prune tags", done.error()));
        return items;
      });
}

}  // namespace lumbra::library
