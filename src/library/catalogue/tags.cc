#include "library/catalogue/tags.h"
#include "library/catalogue/tags_internal.h"

#include <functional>

#include "core/format.h"
#include "core/id.h"
#include "library/fts.h"
#include "library/fts_internal.h"
#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "library/model/setlist.h"
#include "library/model/setlist_internal.h"
#include "library/catalogue/suggestion_tags.h"
#include "library/catalogue/suggestion_tags_internal.h"
#include "library/catalogue/tag_maker.h"
#include "library/catalogue/tag_maker_internal.h"
#include "library/model/item_reads_internal.h"
#include "search/pinyin.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

std::string tagLabel(std::string_view id) { return "tag " + std::string(id); }

// Runs fn in one transaction of the writer connection. The failures fn
// returns carry their labels already and pass as they are; a failure of the
// transaction itself (begin, commit) is labelled with label.
core::Result<void> inTx(
    Library& lib, const core::Context& ctx, std::string_view label,
    const std::function<core::Result<void>(sqlitedb::Tx&)>& fn) {
  bool failed_inside = false;
  auto done = internal::Writer(lib).InTransaction(
      ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
        auto r = fn(tx);
        failed_inside = !r.has_value();
        return r;
      });
  if (!done && !failed_inside) {
    return core::Fail(sqlitedb::Wrap(label, done.error()));
  }
  return done;
}

Ids firstColumn(const sqlitedb::Rows& rows) {
  Ids out;
  out.reserve(rows.rows.size());
  for (const auto& r : rows.rows) out.push_back(sqlitedb::AsString(r[0]));
  return out;
}

}  // namespace

Tag scanTag(const sqlitedb::Row& row) {
  Tag t;
  t.ID = row.Text(0);
  t.Name = CleanName(row.Text(1), kNameLimit);
  t.Pinyin = row.Text(2);
  t.GlossEN = row.Text(3);
  t.Color = row.Text(4);
  t.Starred = row.Int(5) != 0;
  t.GroupID = row.Text(6);
  t.CreatedAt = rowTime(row, 7);
  t.UpdatedAt = rowTime(row, 8);
  return t;
}

sqlitedb::Statement insertTag(const Tag& tag) {
  std::string name = cleanNameLogged("tag", tag.Name, kNameLimit);
  std::string pinyin = tag.Pinyin.empty() ? search::Pinyin(name) : tag.Pinyin;
  return {"INSERT INTO tags (" + std::string(kTagColumns) +
              ") VALUES (?,?,?,?,?,?,?,?,?)",
          {sqlitedb::Value(tag.ID), sqlitedb::Value(name),
           sqlitedb::Value(pinyin), sqlitedb::Value(tag.GlossEN),
           sqlitedb::Value(tag.Color), sqlitedb::Value(tag.Starred ? 1 : 0),
           tag.GroupID.empty() ? sqlitedb::Value(nullptr)
                               : sqlitedb::Value(tag.GroupID),
           sqlitedb::MS(tag.CreatedAt), sqlitedb::MS(tag.UpdatedAt)}};
}

core::Result<Tag> tagByNameOn(sqlitedb::Conn& conn, const core::Context& ctx,
                              std::string_view name) {
  std::optional<Tag> found;
  auto r = eachRow(conn, ctx, "tag " + std::string(name),
                   "SELECT " + std::string(kTagColumns) +
                       " FROM tags WHERE name = ? LIMIT 1",
                   {sqlitedb::Value(CleanName(name, kNameLimit))},
                   [&](const sqlitedb::Row& row) { found = scanTag(row); });
  if (!r) return core::Fail(r.error());
  if (!found)
    return core::Fail(core::Errorf("tag %q: %w", name, core::ErrNotFound));
  return *found;
}

core::Result<Tag> TagByName(const Library& lib, const core::Context& ctx,
                            std::string_view name) {
  return tagByNameOn(internal::Reader(lib, ctx), ctx, name);
}

core::Result<Tag> CreateTag(Library& lib, const core::Context& ctx,
                            const Tag& tag) {
  Tag made = tag;
  made.Name = cleanNameLogged("tag", tag.Name, kNameLimit);
  if (made.Name.empty()) {
    return core::Fail(
        core::Errorf("tag: empty name: %w", core::ErrInvalidRequest));
  }
  core::Time now = core::ToMilli(internal::Now(lib));
  made.ID = core::NewID(now);
  made.CreatedAt = now;
  made.UpdatedAt = now;
  if (made.Pinyin.empty()) made.Pinyin = search::Pinyin(made.Name);
  made.Count = 0;
  made.OnlySuggested = made.FileInfoOnly = made.Suggestion = false;
  auto r = internal::Change(lib, ctx, changeTags, [&]() -> core::Result<Ids> {
    auto st = insertTag(made);
    auto done = internal::Writer(lib).Exec(ctx, st.sql, st.args);
    if (!done)
      return core::Fail(sqlitedb::Wrap("tag " + made.Name, done.error()));
    return Ids{};
  });
  if (!r) return core::Fail(r.error());
  return made;
}

core::Result<void> UpdateTag(Library& lib, const core::Context& ctx,
                             std::string_view id, const TagPatch& patch) {
  SetList set;
  if (auto r = set.name("tag", id, patch.Name, kNameLimit, &search::Pinyin);
      !r) {
    return r;
  }
  if (patch.GlossEN) set.val("gloss_en", sqlitedb::Value(*patch.GlossEN));
  if (patch.Color) set.val("color", sqlitedb::Value(*patch.Color));
  if (patch.Starred)
    set.val("starred", sqlitedb::Value(*patch.Starred ? 1 : 0));
  if (patch.GroupID) {
    set.val("group_id", patch.GroupID->empty()
                            ? sqlitedb::Value(nullptr)
                            : sqlitedb::Value(*patch.GroupID));
  }
  if (set.empty()) return {};
  std::string key(id);
  const std::string label = tagLabel(key);
  return internal::Change(lib, ctx, changeTags, [&]() -> core::Result<Ids> {
    SetList all = set;
    all.val("updated_at", sqlitedb::MS(core::ToMilli(internal::Now(lib))));
    // The row and the keyword rows that carry its name change together: a
    // failed refresh leaves the old name everywhere.
    auto done =
        inTx(lib, ctx, label, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          sqlitedb::Statement st = all.update("tags", key);
          if (auto r = oneAs(tx.Exec(st.sql, st.args), label, label); !r)
            return r;
          if (!patch.Name) return {};
          auto items = tx.Query(
              "SELECT item_id FROM item_tags WHERE tag_id = ? AND state = "
              "'accepted'",
              {sqlitedb::Value(key)});
          if (!items) return core::Fail(sqlitedb::Wrap(label, items.error()));
          for (const auto& item : firstColumn(*items)) {
            if (auto r = rewriteMetaRow(tx, item); !r) {
              return core::Fail(sqlitedb::Wrap(label, r.error()));
            }
          }
          return {};
        });
    if (!done) return core::Fail(done.error());
    return Ids{};
  });
}

core::Result<void> DeleteTag(Library& lib, const core::Context& ctx,
                             std::string_view id) {
  std::string key(id);
  const std::string label = tagLabel(key);
  return internal::Change(
      lib, ctx, changeItems | changeTags, [&]() -> core::Result<Ids> {
        Ids items;
        auto done =
            inTx(lib, ctx, label, [&](sqlitedb::Tx& tx) -> core::Result<void> {
              auto rows = tx.Query(
                  "SELECT DISTINCT item_id FROM item_tags WHERE tag_id = ?",
                  {sqlitedb::Value(key)});
              if (!rows) return core::Fail(sqlitedb::Wrap(label, rows.error()));
              items = firstColumn(*rows);
              if (auto r = one(tx.Exec("DELETE FROM tags WHERE id = ?",
                                       {sqlitedb::Value(key)}),
                               label);
                  !r) {
                return r;
              }
              for (const auto& item : items) {
                if (auto r = rewriteMetaRow(tx, item); !r) {
                  return core::Fail(sqlitedb::Wrap(label, r.error()));
                }
              }
              return {};
            });
        if (!done) return core::Fail(done.error());
        return items;
      });
}

core::Result<void> TagItems(Library& lib, const core::Context& ctx,
                            const std::vector<std::string>& item_ids,
                            const std::vector<std::string>& names,
                            std::string_view source) {
  return setItemTags(lib, ctx, item_ids, names, source, "accepted", 1.0);
}

core::Result<void> Suggest(Library& lib, const core::Context& ctx,
                           std::string_view item_id,
                           const std::vector<Suggestion>& suggestions) {
  std::string item(item_id);
  bool made = false;
  auto changed = internal::Change(
      lib, ctx, changeItems | changeSuggestions, [&]() -> core::Result<Ids> {
        auto declined = declinedTagsOn(internal::Writer(lib), ctx, item);
        if (!declined) return core::Fail(declined.error());
        core::Time now = core::ToMilli(internal::Now(lib));
        bool made_here = false;
        auto done = internal::Writer(lib).InTransaction(
            ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
              for (const Suggestion& s : suggestions) {
                if (declined->contains(declinedKey(s.Name))) continue;
                bool new_tag = false;
                auto tags = ensureTags(tx, {s.Name}, now, &new_tag);
                if (!tags) return core::Fail(tags.error());
                if (tags->empty()) continue;
                const std::string& tag = (*tags)[0].ID;
                if (new_tag) {
                  made_here = true;
                  auto r = tx.Exec(
                      "INSERT OR IGNORE INTO suggestion_tags (tag_id) VALUES "
                      "(?)",
                      {sqlitedb::Value(tag)});
                  if (!r) return core::Fail(r.error());
                  if (!s.GlossEN.empty()) {
                    // Written without touching updated_at, so the tag stays
                    // listed as suggestion-made.
                    r = tx.Exec(
                        "UPDATE tags SET gloss_en = ? WHERE id = ?",
                        {sqlitedb::Value(s.GlossEN), sqlitedb::Value(tag)});
                    if (!r) return core::Fail(r.error());
                  }
                }
                auto r = tx.Exec(
                    "INSERT INTO item_tags (item_id, tag_id, source, state, "
                    "confidence, created_at) VALUES (?, ?, ?, 'suggested', ?, "
                    "?) ON CONFLICT (item_id, tag_id) DO UPDATE SET "
                    "confidence = max(confidence, excluded.confidence) "
                    "WHERE state = 'suggested'",
                    {sqlitedb::Value(item), sqlitedb::Value(tag),
                     sqlitedb::Value(s.Source), sqlitedb::Value(s.Confidence),
                     sqlitedb::MS(now)});
                if (!r) return core::Fail(r.error());
              }
              return {};
            });
        if (!done) return core::Fail(sqlitedb::Wrap("suggest", done.error()));
        made = made_here;
        return Ids{item};
      });
  if (made) {
    if (auto r = internal::TagsMade(lib, ctx); !r && changed) return r;
  }
  return changed;
}

core::Result<void> SetTagState(Library& lib, const core::Context& ctx,
                               std::string_view item_id,
                               std::string_view tag_id,
                               std::string_view state) {
  std::string item(item_id), tag(tag_id);
  bool committed = false;
  auto r = internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    auto done = inTx(
        lib, ctx, "tag state", [&](sqlitedb::Tx& tx) -> core::Result<void> {
          auto set = oneAs(
              tx.Exec("UPDATE item_tags SET state = ? WHERE item_id = ? AND "
                      "tag_id = ?",
                      {sqlitedb::Value(state), sqlitedb::Value(item),
                       sqlitedb::Value(tag)}),
              core::Sprintf("tag %s on item %s", tag, item), "tag state");
          if (!set) return set;
          return sqlitedb::Wrap("tag state", rewriteMetaRow(tx, item));
        });
    if (!done) return core::Fail(done.error());
    committed = true;
    return Ids{item};
  });
  // A rejection that reached the database is pruned even when only a
  // sidecar failed; the change's error comes first.
  if (!committed || state != "rejected") return r;
  auto pruned = pruneTagsAmong(lib, ctx, Ids{tag});
  if (!r) return r;
  return pruned;
}

core::Result<void> UntagItems(Library& lib, const core::Context& ctx,
                              const std::vector<std::string>& item_ids,
                              const std::vector<std::string>& tag_ids) {
  bool committed = false;
  auto r = internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    auto done = internal::Writer(lib).InTransaction(
        ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          for (const auto& item : item_ids) {
            for (const auto& tag : tag_ids) {
              auto d = tx.Exec(
                  "DELETE FROM item_tags WHERE item_id = ? AND tag_id = ?",
                  {sqlitedb::Value(item), sqlitedb::Value(tag)});
              if (!d) return core::Fail(d.error());
            }
            if (auto m = rewriteMetaRow(tx, item); !m) return m;
          }
          return {};
        });
    if (!done) return core::Fail(sqlitedb::Wrap("untag", done.error()));
    committed = true;
    return item_ids;
  });
  if (!committed) return r;
  auto pruned = pruneTagsAmong(lib, ctx, tag_ids);
  if (!r) return r;
  return pruned;
}

core::Result<std::vector<ItemTag>> itemTagsOn(sqlitedb::Conn& conn,
                                              const core::Context& ctx,
                                              std::string_view item_id) {
  std::vector<ItemTag> out;
  auto r = eachRow(
      conn, ctx, "item tags",
      "SELECT t.id, t.name, t.pinyin, t.gloss_en, t.color, t.starred, "
      "t.group_id, t.created_at, t.updated_at, x.source, x.state, "
      "x.confidence, x.created_at FROM item_tags x JOIN tags t ON t.id = "
      "x.tag_id WHERE x.item_id = ? ORDER BY x.state != 'accepted', x.state, "
      "t.name COLLATE NOCASE, t.id",
      {sqlitedb::Value(item_id)}, [&](const sqlitedb::Row& row) {
        ItemTag it;
        it.Tag = scanTag(row);
        it.Source = row.Text(9);
        it.State = row.Text(10);
        it.Confidence = row.Float(11);
        it.AddedAt = rowTime(row, 12);
        out.push_back(std::move(it));
      });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::vector<ItemTag>> ItemTags(const Library& lib,
                                            const core::Context& ctx,
                                            std::string_view item_id) {
  return itemTagsOn(internal::Reader(lib, ctx), ctx, item_id);
}

}  // namespace lumbra::library
