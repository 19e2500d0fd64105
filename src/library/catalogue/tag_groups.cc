#include "library/catalogue/tag_groups.h"
#include "library/catalogue/tag_groups_internal.h"

#include <algorithm>

#include "core/format.h"
#include "core/id.h"
#include "library/fts.h"
#include "library/fts_internal.h"
#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "library/model/setlist.h"
#include "library/model/setlist_internal.h"
#include "library/catalogue/tag_maker.h"
#include "library/model/item_reads_internal.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

std::string groupLabel(std::string_view id) {
  return "tag group " + std::string(id);
}

// The rank of a link's state: accepted 2, suggested 1, rejected 0.
constexpr std::string_view kRank =
    "CASE state WHEN 'accepted' THEN 2 WHEN 'suggested' THEN 1 ELSE 0 END";

}  // namespace

sqlitedb::Statement insertTagGroup(const TagGroup& group) {
  return {
      "INSERT INTO tag_groups (id, name, color, position, created_at) "
      "VALUES (?, ?, ?, ?, ?)",
      {sqlitedb::Value(group.ID),
       sqlitedb::Value(cleanNameLogged("tag group", group.Name, kNameLimit)),
       sqlitedb::Value(group.Color), sqlitedb::Value(group.Position),
       sqlitedb::MS(group.CreatedAt)}};
}

core::Result<std::vector<TagGroup>> tagGroupsOn(sqlitedb::Conn& conn,
                                                const core::Context& ctx) {
  std::vector<TagGroup> out;
  auto r = eachRow(conn, ctx, "tag groups",
                   "SELECT id, name, color, position, created_at FROM "
                   "tag_groups ORDER BY position, id",
                   {}, [&](const sqlitedb::Row& row) {
                     TagGroup g;
                     g.ID = row.Text(0);
                     g.Name = CleanName(row.Text(1), kNameLimit);
                     g.Color = row.Text(2);
                     g.Position = row.Int(3);
                     g.CreatedAt = rowTime(row, 4);
                     out.push_back(std::move(g));
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::vector<TagGroup>> TagGroups(const Library& lib,
                                              const core::Context& ctx) {
  return tagGroupsOn(internal::Reader(lib, ctx), ctx);
}

core::Result<TagGroup> CreateTagGroup(Library& lib, const core::Context& ctx,
                                      std::string_view name,
                                      std::string_view color) {
  TagGroup g;
  g.Name = cleanNameLogged("tag group", name, kNameLimit);
  if (g.Name.empty()) {
    return core::Fail(
        core::Errorf("tag group: empty name: %w", core::ErrInvalidRequest));
  }
  g.Color = std::string(color);
  g.CreatedAt = core::ToMilli(internal::Now(lib));
  g.ID = core::NewID(g.CreatedAt);
  auto r = internal::Change(lib, ctx, changeTags, [&]() -> core::Result<Ids> {
    auto pos = internal::Writer(lib).Query(
        ctx, "SELECT coalesce(max(position) + 1, 0) FROM tag_groups");
    if (!pos) return core::Fail(sqlitedb::Wrap("tag groups", pos.error()));
    g.Position = sqlitedb::AsInt(pos->rows[0][0]);
    auto st = insertTagGroup(g);
    auto done = internal::Writer(lib).Exec(ctx, st.sql, st.args);
    if (!done) {
      return core::Fail(sqlitedb::Wrap("tag group " + g.Name, done.error()));
    }
    return Ids{};
  });
  if (!r) return core::Fail(r.error());
  return g;
}

core::Result<void> UpdateTagGroup(Library& lib, const core::Context& ctx,
                                  std::string_view id,
                                  const std::optional<std::string>& name,
                                  const std::optional<std::string>& color) {
  SetList set;
  if (auto r = set.name("tag group", id, name, kNameLimit); !r) return r;
  if (color) set.val("color", sqlitedb::Value(*color));
  if (set.empty()) return {};
  std::string key(id);
  return internal::Change(lib, ctx, changeTags, [&]() -> core::Result<Ids> {
    auto r = one(set.exec(ctx, internal::Writer(lib), "tag_groups", key),
                 groupLabel(key));
    if (!r) return core::Fail(r.error());
    return Ids{};
  });
}

core::Result<void> DeleteTagGroup(Library& lib, const core::Context& ctx,
                                  std::string_view id) {
  std::string key(id);
  return internal::Change(lib, ctx, changeTags, [&]() -> core::Result<Ids> {
    auto r = one(
        internal::Writer(lib).Exec(ctx, "DELETE FROM tag_groups WHERE id = ?",
                                   {sqlitedb::Value(key)}),
        groupLabel(key));
    if (!r) return core::Fail(r.error());
    return Ids{};
  });
}

core::Result<void> MergeTags(Library& lib, const core::Context& ctx,
                             std::string_view target, const Ids& merged) {
  return mergeTagsExcept(lib, ctx, target, merged, {});
}

core::Result<void> mergeTagsExcept(Library& lib, const core::Context& ctx,
                                   std::string_view target, const Ids& merged,
                                   const Ids& untouched) {
  Ids from;
  for (const auto& id : merged) {
    if (id != target) from.push_back(id);
  }
  if (from.empty()) return {};
  std::string to(target);
  sqlitedb::Value tags(jsonList(from));
  sqlitedb::Value keep(jsonList(untouched));
  const std::string each(kJSONEach);
  return internal::Change(
      lib, ctx, changeItems | changeTags, [&]() -> core::Result<Ids> {
        Ids items;
        auto done = internal::Writer(lib).InTransaction(
            ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
              // Without the target the merged tags would simply vanish.
              auto target_row = tx.Query("SELECT 1 FROM tags WHERE id = ?",
                                         {sqlitedb::Value(to)});
              if (!target_row) return core::Fail(target_row.error());
              if (target_row->rows.empty()) {
                return core::Fail(
                    core::Errorf("tag %s: %w", to, core::ErrNotFound));
              }
              auto held = tx.Query(
                  "SELECT DISTINCT item_id FROM item_tags WHERE tag_id IN " +
                      each + " AND item_id NOT IN " + each,
                  {tags, keep});
              if (!held) return core::Fail(held.error());
              for (const auto& r : held->rows) {
                items.push_back(sqlitedb::AsString(r[0]));
              }
              for (const auto& item : items) {
                // The item's best link among the merged tags.
                auto best = tx.Query(
                    "SELECT source, state, confidence, created_at FROM "
                    "item_tags "
                    "WHERE item_id = ? AND tag_id IN " +
                        each + " ORDER BY " + std::string(kRank) +
                        " DESC, created_at LIMIT 1",
                    {sqlitedb::Value(item), tags});
                if (!best) return core::Fail(best.error());
                if (best->rows.empty()) continue;
                const auto& b = best->rows[0];
                auto put = tx.Exec(
                    "INSERT INTO item_tags (item_id, tag_id, source, state, "
                    "confidence, created_at) VALUES (?, ?, ?, ?, ?, ?) ON "
                    "CONFLICT (item_id, tag_id) DO UPDATE SET state = "
                    "excluded.state, source = excluded.source, confidence = "
                    "excluded.confidence WHERE (CASE excluded.state WHEN "
                    "'accepted' THEN 2 WHEN 'suggested' THEN 1 ELSE 0 END) > " +
                        std::string(kRank),
                    {sqlitedb::Value(item), sqlitedb::Value(to), b[0], b[1],
                     b[2], b[3]});
                if (!put) return core::Fail(put.error());
              }
              auto moved = tx.Exec("DELETE FROM item_tags WHERE tag_id IN " +
                                       each + " AND item_id NOT IN " + each,
                                   {tags, keep});
              if (!moved) return core::Fail(moved.error());
              auto gone = tx.Exec("DELETE FROM tags WHERE id IN " + each +
                                      " AND NOT EXISTS (SELECT 1 FROM "
                                      "item_tags x WHERE x.tag_id "
                                      "= tags.id)",
                                  {tags});
              if (!gone) return core::Fail(gone.error());
              auto user =
                  tx.Exec("DELETE FROM suggestion_tags WHERE tag_id = ?",
                          {sqlitedb::Value(to)});
              if (!user) return core::Fail(user.error());
              // No trigger watches suggestion_tags: when nothing else of the
              // merge moved the listing generation (the merged tags were held
              // only by untouched items, or by none), the cached tag listing
              // would keep the target's suggestion marks.
              if (user->changes > 0) {
                auto moved_gen =
                    tx.Exec("UPDATE listing_gen SET n = n + 1 WHERE id = 1");
                if (!moved_gen) return core::Fail(moved_gen.error());
              }
              for (const auto& item : items) {
                if (auto r = rewriteMetaRow(tx, item); !r) return r;
              }
              return {};
            });
        if (!done)
          return core::Fail(sqlitedb::Wrap("merge tags", done.error()));
        return items;
      });
}

}  // namespace lumbra::library
