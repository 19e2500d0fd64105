#include "library/catalogue/fields.h"
#include "library/catalogue/fields_internal.h"

#include <algorithm>

#include "core/format.h"
#include "core/strings.h"
#include "library/library_internal.h"
#include "library/model/events.h"
#include "library/fts.h"
#include "library/fts_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/model/names.h"
#include "library/model/setlist.h"
#include "library/model/setlist_internal.h"
#include "library/catalogue/tag_maker.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

core::Result<Ids> none() { return Ids(); }

core::Error badRating(int64_t rating) {
  return core::Errorf("rating %d: %w", rating, core::ErrInvalidRequest);
}

bool validRating(int64_t rating) { return rating >= 0 && rating <= 5; }

// The item label of failures: "item <id>".
std::string itemLabel(std::string_view id) { return "item " + std::string(id); }

// Runs, for each chunk of the ids, each of the statements (each ending in
// "IN " so that the chunk's JSON list follows), all in one transaction on the
// writer; returns all ids.
core::Result<void> chunked(Library& lib, const core::Context& ctx,
                           const Ids& ids, std::string_view label,
                           std::vector<std::string_view> sqls) {
  if (ids.empty()) return {};
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    std::vector<sqlitedb::Statement> statements;
    for (const Ids& chunk : chunks(ids)) {
      std::string list = jsonList(chunk);
      for (std::string_view sql : sqls) {
        statements.push_back({std::string(sql) + std::string(kJSONEach),
                              {sqlitedb::Value(list)}});
      }
    }
    auto r = internal::Writer(lib).Transaction(ctx, statements);
    if (!r) return core::Fail(sqlitedb::Wrap(label, r.error()));
    return ids;
  });
}

// The extensions without a leading "." and in lower case, each once; empty
// ones dropped.
Ids lowerExts(const std::vector<std::string>& exts) {
  Ids out;
  for (const std::string& e : exts) {
    std::string_view ext = core::TrimSpace(e);
    if (ext.starts_with('.')) ext.remove_prefix(1);
    if (ext.empty()) continue;
    std::string lower = core::ToLowerASCII(ext);
    if (std::find(out.begin(), out.end(), lower) == out.end()) {
      out.push_back(std::move(lower));
    }
  }
  return out;
}

// Publishes a ContentChanged of one id once the library's lock is free.
void announce(Library& lib, std::string_view what, std::string_view id) {
  ContentChanged ev;
  ev.Library = lib.ID();
  ev.What = std::string(what);
  ev.IDs = {std::string(id)};
  core::Publish(internal::EventBus(lib), ev);
}

}  // namespace

core::Result<void> UpdateItem(Library& lib, const core::Context& ctx,
                              std::string_view id, const ItemPatch& patch) {
  SetList set;
  if (auto r = set.name("item", id, patch.Name, kItemNameLimit); !r) return r;
  if (patch.Rating) {
    if (!validRating(*patch.Rating)) {
      return core::Fail(core::Errorf("item %s: rating %d: %w", id,
                                     *patch.Rating, core::ErrInvalidRequest));
    }
    set.val("rating", *patch.Rating);
  }
  if (patch.Note) set.val("note", cutNote(*patch.Note));
  if (patch.SourceURL) set.val("source_url", *patch.SourceURL);
  if (patch.SourceApp) set.val("source_app", *patch.SourceApp);
  if (set.empty()) return {};

  std::string key(id);
  // The keyword row holds the name, note and source (address and
  // application): rewrite it in the same transaction when one of them
  // changes, so the index never goes stale.
  bool indexed = patch.Name || patch.Note || patch.SourceURL || patch.SourceApp;
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    SetList update = set;
    update.val("updated_at", sqlitedb::MS(internal::Now(lib)));
    sqlitedb::Statement st = update.update("items", key);
    auto r = internal::Writer(lib).InTransaction(
        ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          auto done = one(tx.Exec(st.sql, st.args), itemLabel(key));
          if (!done) return core::Fail(done.error());
          if (indexed) return rewriteMetaRow(tx, key);
          return {};
        });
    if (!r) return core::Fail(r.error());
    return Ids{key};
  });
}

core::Result<void> RateItems(Library& lib, const core::Context& ctx,
                             const Ids& ids, int64_t rating) {
  if (!validRating(rating)) return core::Fail(badRating(rating));
  if (ids.empty()) return {};
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    sqlitedb::Value now = sqlitedb::MS(internal::Now(lib));
    std::vector<sqlitedb::Statement> statements;
    statements.reserve(ids.size());
    for (const std::string& id : ids) {
      statements.push_back(
          {"UPDATE items SET rating = ?, updated_at = ? WHERE id = ?",
           {rating, now, sqlitedb::Value(id)}});
    }
    auto r = internal::Writer(lib).Transaction(ctx, statements);
    if (!r) return core::Fail(sqlitedb::Wrap("rating", r.error()));
    return ids;
  });
}

core::Result<void> SetMedia(Library& lib, const core::Context& ctx,
                            std::string_view id, const Media& media) {
  std::string key(id);
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    auto r = internal::Writer(lib).Exec(
        ctx,
        "UPDATE items SET width = ?, height = ?, duration = ?, pages = ?, "
        "updated_at = ? WHERE id = ?",
        {media.Width, media.Height, media.Duration, media.Pages,
         sqlitedb::MS(internal::Now(lib)), sqlitedb::Value(key)});
    if (!r) return core::Fail(sqlitedb::Wrap(itemLabel(key), r.error()));
    return Ids{key};
  });
}

core::Result<Ids> ArchiveItems(Library& lib, const core::Context& ctx,
                               const Ids& ids, bool archive) {
  if (ids.empty()) return Ids();
  Ids found;
  auto r = internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    found.clear();
    int64_t now = core::UnixMilli(internal::Now(lib));
    std::string sql = std::string(
                          "SELECT id FROM items WHERE deleted_at IS "
                          "NULL AND ") +
                      (archive ? "archived_at = 0" : "archived_at > 0") +
                      " AND id IN " + std::string(kJSONEach);
    for (const Ids& chunk : chunks(ids)) {
      auto rows = internal::Writer(lib).QueryEach(
          ctx, sql, {sqlitedb::Value(jsonList(chunk))},
          [&](const sqlitedb::Row& row) {
            found.push_back(row.Text(0));
            return core::Result<void>();
          });
      if (!rows) return core::Fail(sqlitedb::Wrap("archive", rows.error()));
    }
    if (found.empty()) return none();
    auto done = internal::Writer(lib).Transaction(
        ctx, {{"UPDATE items SET archived_at = ?, updated_at = ? WHERE id IN " +
                   std::string(kJSONEach),
               {archive ? now : int64_t{0}, now,
                sqlitedb::Value(jsonList(found))}}});
    if (!done) return core::Fail(sqlitedb::Wrap("archive", done.error()));
    return found;
  });
  if (!r) return core::Fail(r.error());
  return found;
}

core::Result<void> ResetAIItems(Library& lib, const core::Context& ctx,
                                const Ids& ids) {
  return chunked(lib, ctx, ids, "reset ai",
                 {"DELETE FROM ai_runs WHERE item_id IN ",
                  "UPDATE items SET ai_state = 'pending' WHERE deleted_at IS "
                  "NULL AND id IN "});
}

core::Result<void> ThumbsPending(Library& lib, const core::Context& ctx,
                                 const Ids& ids) {
  return chunked(lib, ctx, ids, "thumbnails",
                 {"UPDATE items SET thumb_state = 'pending' WHERE deleted_at "
                  "IS NULL AND id IN "});
}

core::Result<void> RetryThumbs(Library& lib, const core::Context& ctx,
                               const Ids& ids) {
  return chunked(lib, ctx, ids, "retry thumbs",
                 {"UPDATE items SET thumb_state = 'pending' WHERE thumb_state "
                  "= 'failed' AND id IN "});
}

core::Result<Ids> Rekind(Library& lib, const core::Context& ctx,
                         const std::vector<std::string>& exts,
                         std::string_view kind) {
  Ids lowered = lowerExts(exts);
  if (lowered.empty()) return Ids();
  InList in = inMarks(lowered);
  std::string sql =
      "SELECT id FROM items WHERE kind = ? AND lower(ext) IN " + in.marks;
  if (kind == "other") sql += " AND thumb_state = 'none'";
  sqlitedb::Args args = {sqlitedb::Value("other")};
  args.insert(args.end(), in.args.begin(), in.args.end());
  // Chosen before the lock: the write then updates these ids whatever
  // happened to them meanwhile.
  Ids ids;
  auto rows = internal::Writer(lib).QueryEach(ctx, sql, args,
                                              [&](const sqlitedb::Row& row) {
                                                ids.push_back(row.Text(0));
                                                return core::Result<void>();
                                              });
  if (!rows) return core::Fail(sqlitedb::Wrap("rekind", rows.error()));
  if (ids.empty()) return Ids();

  auto r = internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    std::vector<sqlitedb::Statement> statements;
    for (const Ids& chunk : chunks(ids)) {
      statements.push_back(
          {"UPDATE items SET kind = ?, meta = '', thumb_state = 'pending' "
           "WHERE id IN " +
               std::string(kJSONEach),
           {sqlitedb::Value(kind), sqlitedb::Value(jsonList(chunk))}});
    }
    auto done = internal::Writer(lib).Transaction(ctx, statements);
    if (!done) return core::Fail(sqlitedb::Wrap("rekind", done.error()));
    return ids;
  });
  if (!r) return core::Fail(r.error());
  return ids;
}

core::Result<void> retryOutside(Library& lib, const core::Context& ctx,
                                const Ids& ids) {
  if (ids.empty()) return {};
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    std::string list = jsonList(ids);
    // Two statements, each committing on its own: a failure of the second
    // leaves the thumbnails queued.
    auto r = internal::Writer(lib).Exec(
        ctx,
        "UPDATE items SET thumb_state = 'pending' WHERE "
        "thumb_state = 'failed' AND id IN " +
            std::string(kJSONEach),
        {sqlitedb::Value(list)});
    if (!r) return core::Fail(sqlitedb::Wrap("retry outside", r.error()));
    r = internal::Writer(lib).Exec(
        ctx,
        "DELETE FROM ai_runs WHERE status = 'failed' AND "
        "item_id IN " +
            std::string(kJSONEach),
        {sqlitedb::Value(list)});
    if (!r) return core::Fail(sqlitedb::Wrap("retry outside", r.error()));
    return ids;
  });
}

core::Result<void> SetThumb(Library& lib, const core::Context& ctx,
                            std::string_view id, const Thumb& thumb) {
  std::string key(id);
  // A change with no flags and no ids: the library's lock, no sidecar.
  auto r = internal::Change(lib, ctx, 0, [&]() -> core::Result<Ids> {
    auto done = internal::Writer(lib).Exec(
        ctx,
        "UPDATE items SET thumb_state = ?, thumb_ext = ?, thumb_w = ?, "
        "thumb_h = ?, primary_color = ?, "
        "width = CASE WHEN width = 0 THEN ? ELSE width END, "
        "height = CASE WHEN height = 0 THEN ? ELSE height END WHERE id = ?",
        {sqlitedb::Value(thumb.State), sqlitedb::Value(thumb.Ext), thumb.Width,
         thumb.Height, sqlitedb::Value(thumb.PrimaryColor), thumb.SourceWidth,
         thumb.SourceHeight, sqlitedb::Value(key)});
    if (!done) return core::Fail(sqlitedb::Wrap(itemLabel(key), done.error()));
    return none();
  });
  if (!r) return r;
  announce(lib, "thumbs", key);
  return {};
}

core::Result<void> SetMissing(Library& lib, const core::Context& ctx,
                              std::string_view id, bool missing) {
  std::string key(id);
  auto r = internal::Change(lib, ctx, 0, [&]() -> core::Result<Ids> {
    auto done = internal::Writer(lib).Exec(
        ctx, "UPDATE items SET missing = ? WHERE id = ?",
        {missing, sqlitedb::Value(key)});
    if (!done) return core::Fail(sqlitedb::Wrap(itemLabel(key), done.error()));
    return none();
  });
  if (!r) return r;
  announce(lib, "items", key);
  return {};
}

core::Result<void> SetPluginOn(Library& lib, const core::Context& ctx,
                               std::string_view plugin_id,
                               std::string_view version, bool on) {
  std::string key(plugin_id);
  return internal::Change(lib, ctx, 0, [&]() -> core::Result<Ids> {
    sqlitedb::Value now = sqlitedb::MS(internal::Now(lib));
    auto done = internal::Writer(lib).Exec(
        ctx,
        "INSERT INTO plugins (id, version, enabled, installed_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
        "version = excluded.version, enabled = excluded.enabled, "
        "updated_at = excluded.updated_at",
        {sqlitedb::Value(key), sqlitedb::Value(version), on, now, now});
    if (!done) return core::Fail(sqlitedb::Wrap("plugin " + key, done.error()));
    return none();
  });
}

core::Result<std::set<std::string>> PluginsOff(Library& lib,
                                               const core::Context& ctx) {
  auto rows = internal::Reader(lib, ctx).Query(
      ctx, "SELECT id FROM plugins WHERE enabled = 0");
  if (!rows) return core::Fail(sqlitedb::Wrap("plugins", rows.error()));
  std::set<std::string> off;
  for (const auto& row : rows->rows) off.insert(sqlitedb::AsString(row[0]));
  return off;
}

}  // namespace lumbra::library
