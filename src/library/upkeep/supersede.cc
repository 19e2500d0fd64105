#include "library/upkeep/supersede.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/format.h"
#include "core/strings.h"
#include "core/timeutil.h"
#include "library/catalogue/stacks_internal.h"
#include "library/change.h"
#include "library/fts_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/events.h"
#include "library/model/item_reads.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/upkeep/supersede_internal.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

std::string mergedNote(std::string_view mine, std::string_view theirs) {
  const std::string_view m = core::TrimSpace(mine);
  const std::string_view t = core::TrimSpace(theirs);
  if (t.empty() || t == m) return std::string(mine);
  if (m.empty()) return std::string(theirs);
  std::string out = std::string(m) + "\n" + std::string(t);
  if (out.size() > kNoteLimit) {
    size_t cut = kNoteLimit;
    // Back to the first byte of a character.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    out.resize(cut);
  }
  return out;
}

namespace {

// The statements of one replacement of old by new, in order: ?1 the old
// id, ?2 the new id, ?3 1 when fresh, ?4 now in Unix milliseconds, ?5 the
// merged note. Each takes the parameters up to the highest it names.
struct Step {
  const char* sql;
  int count;
};
constexpr Step kSupersede[] = {
    // Folders: the old item's places; a fresh item takes them over.
    {"INSERT INTO item_folders (item_id, folder_id, added_at, position) "
     "SELECT ?2, folder_id, added_at, position FROM item_folders "
     "WHERE item_id = ?1 ON CONFLICT (item_id, folder_id) DO UPDATE SET "
     "added_at = excluded.added_at, position = excluded.position WHERE ?3",
     3},
    // Tags the user kept or declined; a suggestion on the new item, or a
    // declined tag the old one accepted, takes the old one's word.
    {"INSERT INTO item_tags (item_id, tag_id, source, state, confidence, "
     "created_at) SELECT ?2, tag_id, source, state, confidence, created_at "
     "FROM item_tags WHERE item_id = ?1 AND state != 'suggested' "
     "ON CONFLICT (item_id, tag_id) DO UPDATE SET state = excluded.state, "
     "source = excluded.source, confidence = excluded.confidence "
     "WHERE item_tags.state = 'suggested' OR (excluded.state = 'accepted' "
     "AND item_tags.state = 'rejected')",
     2},
    // Tags declined as new ones stay declined.
    {"INSERT INTO field_suggestions (item_id, field, value, model_fp, state, "
     "created_at) SELECT ?2, field, value, model_fp, state, created_at "
     "FROM field_suggestions WHERE item_id = ?1 AND field = 'new_tag' AND "
     "state = 'rejected' ON CONFLICT (item_id, field, value) DO UPDATE SET "
     "state = 'rejected'",
     2},
    {"UPDATE board_nodes SET item_id = ?2 WHERE item_id = ?1", 2},
    // Chains stay flat.
    {"UPDATE superseded SET by_id = ?2 WHERE by_id = ?1", 2},
    {"INSERT INTO superseded (id, by_id, created_at) VALUES (?1, ?2, ?4) "
     "ON CONFLICT (id) DO UPDATE SET by_id = excluded.by_id, "
     "created_at = excluded.created_at",
     4},
    {"DELETE FROM superseded WHERE id = ?2", 2},
    {"UPDATE items SET "
     "name = CASE WHEN ?3 THEN o.name ELSE items.name END, "
     "rating = MAX(items.rating, o.rating), note = ?5, "
     "source_url = CASE WHEN items.source_url != '' THEN items.source_url "
     "ELSE o.source_url END, updated_at = ?4, "
     "added_at = CASE WHEN ?3 THEN o.added_at ELSE items.added_at END, "
     "original_added_at = CASE WHEN ?3 THEN o.original_added_at "
     "ELSE items.original_added_at END, "
     "archived_at = CASE WHEN ?3 THEN o.archived_at ELSE items.archived_at "
     "END, "
     "stack_id = CASE WHEN ?3 THEN o.stack_id ELSE items.stack_id END, "
     "stack_pos = CASE WHEN ?3 THEN o.stack_pos ELSE items.stack_pos END, "
     "pinned_at = CASE WHEN ?3 OR items.pinned_at = 0 THEN o.pinned_at "
     "ELSE items.pinned_at END "
     "FROM (SELECT name, rating, source_url, added_at, original_added_at, "
     "archived_at, stack_id, stack_pos, pinned_at FROM items WHERE id = ?1) "
     "AS o WHERE items.id = ?2",
     5},
    // A fresh item took the old one's stack place.
    {"UPDATE items SET stack_id = '', stack_pos = 0, updated_at = ?4 "
     "WHERE id = ?1 AND ?3 AND stack_id != ''",
     4},
};

}  // namespace

core::Result<void> Supersede(Library& lib, const core::Context& ctx,
                             std::string_view old_id, std::string_view new_id,
                             const SupersedeOptions& opts) {
  if (auto r = sqlitedb::ValidID(old_id); !r) return core::Fail(r.error());
  if (auto r = sqlitedb::ValidID(new_id); !r) return core::Fail(r.error());
  if (old_id == new_id) {
    return core::Fail(core::Errorf("item %s supersedes itself: %w", old_id,
                                   core::ErrInvalidRequest));
  }
  const std::string o(old_id), n(new_id);
  std::vector<std::string> boards;
  std::optional<core::Error> board_err;
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    sqlitedb::Conn& w = internal::Writer(lib);
    auto old_item = ItemOn(w, ctx, o);
    if (!old_item) return core::Fail(old_item.error());
    auto new_item = ItemOn(w, ctx, n);
    if (!new_item) return core::Fail(new_item.error());
    if (old_item->InTrash() || new_item->InTrash()) {
      return core::Fail(core::Errorf("item %s or %s: in the trash: %w", o, n,
                                     core::ErrNotFound));
    }
    boards.clear();
    auto shown = w.QueryEach(
        ctx,
        "SELECT DISTINCT board_id FROM board_nodes WHERE item_id = ? "
        "ORDER BY board_id",
        {sqlitedb::Value(o)},
        [&](const sqlitedb::Row& row) -> core::Result<void> {
          boards.push_back(row.Text(0));
          return {};
        });
    if (!shown) {
      return core::Fail(sqlitedb::Wrap("boards of " + o, shown.error()));
    }
    const int64_t now = core::UnixMilli(internal::Now(lib));
    const int64_t fresh = opts.Fresh ? 1 : 0;
    const std::string note = mergedNote(new_item->Note, old_item->Note);
    std::vector<std::string> restacked;
    auto done =
        w.InTransaction(ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          const sqlitedb::Args all{sqlitedb::Value(o), sqlitedb::Value(n),
                                   fresh, now, sqlitedb::Value(note)};
          for (const auto& [sql, count] : kSupersede) {
            auto r =
                tx.Exec(sql, sqlitedb::Args(all.begin(), all.begin() + count));
            if (!r) return core::Fail(r.error());
          }
          if (auto r = rewriteMetaRow(tx, n); !r) return core::Fail(r.error());
          if (opts.Fresh) {
            std::vector<std::string> stacks;
            for (const std::string* s :
                 {&old_item->StackID, &new_item->StackID}) {
              if (!s->empty() &&
                  std::find(stacks.begin(), stacks.end(), *s) == stacks.end()) {
                stacks.push_back(*s);
              }
            }
            auto r = normalizeStacks(tx, stacks);
            if (!r) return core::Fail(r.error());
            restacked = std::move(*r);
          }
          return {};
        });
    if (!done)
      return core::Fail(sqlitedb::Wrap("supersede " + o, done.error()));
    if (opts.WriteBoard) {
      for (const std::string& b : boards) {
        auto r = opts.WriteBoard(lib, ctx, b);
        if (!r && !board_err) {
          board_err =
              core::Errorf("library: board %s's sidecar: %w", b, r.error());
        }
      }
    }
    std::vector<std::string> ids{o, n};
    for (std::string& id : restacked) {
      if (id != o && id != n) ids.push_back(std::move(id));
    }
    return ids;
  };
  if (auto r = internal::Change(lib, ctx, changeItems, write); !r) {
    return core::Fail(r.error());
  }
  if (!boards.empty()) {
    ContentChanged ev;
    ev.Library = lib.ID();
    ev.What = "boards";
    ev.IDs = boards;
    core::Publish(internal::EventBus(lib), ev);
  }
  if (board_err) return core::Fail(*board_err);
  return {};
}

core::Result<std::string> SupersededBy(Library& lib, const core::Context& ctx,
                                       std::string_view id) {
  if (!sqlitedb::ValidID(id)) return std::string();
  std::string by;
  auto r = internal::Reader(lib, ctx).QueryEach(
      ctx,
      "SELECT s.by_id FROM superseded s JOIN items n ON n.id = s.by_id "
      "AND COALESCE(n.deleted_at, 0) = 0 WHERE s.id = ?1 AND NOT EXISTS "
      "(SELECT 1 FROM items o WHERE o.id = ?1 AND "
      "COALESCE(o.deleted_at, 0) = 0)",
      {sqlitedb::Value(std::string(id))},
      [&](const sqlitedb::Row& row) -> core::Result<void> {
        by = row.Text(0);
        return {};
      });
  if (!r) {
    return core::Fail(
        sqlitedb::Wrap("superseded " + std::string(id), r.error()));
  }
  return by;
}

core::Result<VideoFound> VideoOf(Library& lib, const core::Context& ctx,
                                 std::string_view source_url) {
  const std::string url(core::TrimSpace(source_url));
  VideoFound out;
  if (url.empty()) return out;
  auto r = internal::Reader(lib, ctx).QueryEach(
      ctx,
      "SELECT " + std::string(kItemColumns) +
          " FROM items WHERE kind = 'video' AND source_url = ? AND "
          "deleted_at IS NULL ORDER BY added_at DESC, rid DESC LIMIT 1",
      {sqlitedb::Value(url)},
      [&](const sqlitedb::Row& row) -> core::Result<void> {
        out.Item = scanItem(row);
        out.Found = true;
        return {};
      });
  if (!r) return core::Fail(sqlitedb::Wrap("video of a link", r.error()));
  return out;
}

}  // namespace lumbra::library
