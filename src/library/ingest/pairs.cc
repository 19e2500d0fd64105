#include "library/ingest/pairs.h"
#include "library/ingest/pairs_internal.h"

#include <unistd.h>

#include <map>
#include <optional>

#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "core/paths.h"
#include "library/catalogue/folders.h"
#include "library/ingest/ingest.h"
#include "library/ingest/live_internal.h"
#include "library/item_files_internal.h"
#include "library/library.h"
#include "library/intents_internal.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_row_internal.h"
#include "library/model/kinds_internal.h"
#include "library/model/links_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

// Whether the item's row is still there; nothing when that cannot be told.
std::optional<bool> rowHeld(Library& lib, std::string_view id) {
  auto rows = internal::Writer(lib).Query(core::Context::Background(),
                                          "SELECT 1 FROM items WHERE id = ?",
                                          {sqlitedb::Value(id)});
  if (!rows) return std::nullopt;
  return !rows->rows.empty();
}

// Stores the content identifier read from an item's file.
core::Result<void> storeLiveID(Library& lib, const core::Context& ctx,
                               const std::string& id,
                               const std::string& content_id) {
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    auto r = internal::Writer(lib).Exec(
        ctx, "UPDATE items SET live_id = ? WHERE id = ?",
        {sqlitedb::Value(content_id), sqlitedb::Value(id)});
    if (!r) return core::Fail(sqlitedb::Wrap("live id", r.error()));
    return Ids{id};
  });
}

}  // namespace

bool IsLive(const Item& item) { return !item.Live.empty(); }

Item Motion(const Item& item) {
  Item m = item;
  m.Kind = "video";
  m.MIME = "video/quicktime";
  m.FileName = core::Base(item.Live);
  m.Ext = extOf(item.Live);
  m.Duration = item.LiveDuration;
  m.Width = 0;
  m.Height = 0;
  m.Size = 0;
  m.Pages = 0;
  m.Live.clear();
  m.LiveID.clear();
  m.LiveDuration = 0;
  return m;
}

std::string LivePath(const Library& lib, const Item& item) {
  if (item.Live.empty()) return "";
  if (linkedPath(item.Live)) {
    if (lib.Trust() != TrustGranted) {
      return lib.Dir() + "/" + std::string(kPlaceholder);
    }
    return item.Live;
  }
  if (localPath(item.Live) && sqlitedb::ValidID(item.ID)) {
    return core::Join(lib.ItemDir(item.ID), item.Live);
  }
  return "";
}

std::vector<std::string> Files(const Library& lib, const Item& item) {
  std::vector<std::string> out{lib.FilePath(item)};
  if (IsLive(item)) out.push_back(LivePath(lib, item));
  return out;
}

core::Result<void> Pair(Library& lib, const core::Context& ctx,
                        std::string_view still_id,
                        std::string_view motion_id) {
  std::optional<MotionJoin> join;
  auto write = [&]() -> core::Result<Ids> {
    auto still = ItemOn(internal::Writer(lib), ctx, still_id);
    if (!still) return core::Fail(still.error());
    auto motion = ItemOn(internal::Writer(lib), ctx, motion_id);
    if (!motion) return core::Fail(motion.error());
    if (IsLive(*still) || liveKindOf(still->FileName) != kStillHalf ||
        liveKindOf(motion->FileName) != kMotionHalf) {
      return core::Fail(core::Errorf("pair %s with %s: %w", still_id,
                                     motion_id, core::ErrInvalidRequest));
    }
    auto made = joinMotion(lib, *still, *motion);
    if (!made) return core::Fail(made.error());
    join = std::move(*made);
    auto tx = internal::Writer(lib).Transaction(ctx, join->statements);
    if (!tx) return core::Fail(sqlitedb::Wrap("pair", tx.error()));
    // The motion item's key is recorded with the change: should the
    // process end before its folder goes, the next open removes it.
    return Ids{std::string(still_id), std::string(motion_id)};
  };
  auto r = internal::Change(lib, ctx, changeItems | changeFolders, write);
  if (join) {
    // The rows decide, not the error: a change whose commit failed after
    // its statements ran has undone them, and one whose sidecars failed
    // has kept them. When the rows cannot be read, both names of the file
    // stay: a stray name in the still's folder loses nothing.
    auto held = rowHeld(lib, motion_id);
    if (held && !*held && join->after) join->after();
    if (held && *held && join->undo) join->undo();
  }
  return r;
}

core::Result<Item> Split(Library& lib, const core::Context& ctx,
                         std::string_view id) {
  auto still = ItemOn(internal::Writer(lib), ctx, id);
  if (!still) return core::Fail(still.error());
  if (!IsLive(*still)) {
    return core::Fail(core::Errorf("split %s: not a Live Photo: %w", id,
                                   core::ErrInvalidRequest));
  }
  std::string path = LivePath(lib, *still);
  if (path.empty()) {
    return core::Fail(
        core::Errorf("split %s: its motion is not a file of its own: %w", id,
                     core::ErrInvalidRequest));
  }
  IngestOptions opts;
  opts.AllowDuplicate = true;
  opts.NoPair = true;
  const bool linked = linkedPath(still->Live);
  if (linked) {
    opts.Storage = std::string(kLinked);
  } else {
    auto owned = internal::OwnedPath(lib, still->ID, path);
    if (!owned) return core::Fail(core::Errorf("split %s: %w", id, owned.error()));
    path = *owned;
    opts.Storage = std::string(kManaged);
  }
  auto folders = ItemFolders(lib, ctx, still->ID);
  if (!folders) return core::Fail(folders.error());
  opts.Folders = std::move(*folders);
  auto made = Ingest(lib, ctx, path, opts);
  if (!made) return core::Fail(made.error());
  const std::string motion_id = made->Item.ID;
  // Once the still no longer names its motion, the motion's file in the
  // still's folder goes; a kill before that leaves it to the next open.
  internal::DropIntentOnExit drop;
  if (!linked) {
    Intent done;
    done.item = still->ID;
    done.committed.live = "";
    done.after.push_back({FileStep::Op::kRemove, path, "", 0});
    auto recorded = internal::RecordIntent(lib, done);
    if (!recorded) return core::Fail(recorded.error());
    drop.path = *recorded;
  }

  auto r = internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    auto tx = internal::Writer(lib).Transaction(
        ctx,
        {{"UPDATE items SET live = '', live_duration = 0 WHERE id = ?",
          {sqlitedb::Value(still->ID)}},
         {"UPDATE items SET live_id = ? WHERE id = ?",
          {sqlitedb::Value(still->LiveID), sqlitedb::Value(motion_id)}}});
    if (!tx) return core::Fail(sqlitedb::Wrap("split", tx.error()));
    return Ids{still->ID, motion_id};
  });
  // A change that failed only in its sidecars stands: the still no longer
  // names the file.
  auto held = ItemOn(internal::Writer(lib), core::Context::Background(),
                     still->ID);
  if (!linked && held && held->Live.empty()) ::unlink(path.c_str());
  if (!r) return core::Fail(r.error());
  return ItemOn(internal::Writer(lib), ctx, motion_id);
}

core::Result<std::vector<std::string>> PairScan(Library& lib,
                                                const core::Context& ctx,
                                                const ScanProgress& progress,
                                                std::vector<std::string>* paired) {
  std::vector<std::string> done;
  auto fail = [&](const core::Error& err) {
    if (paired != nullptr) *paired = done;
    return core::Fail(err);
  };
  auto rows = QueryItemsOn(
      internal::Writer(lib), ctx,
      selectItems() +
          "FROM items WHERE deleted_at IS NULL AND live = '' AND lower(ext) "
          "IN ('heic', 'heif', 'jpg', 'jpeg', 'mov') ORDER BY rid",
      {});
  if (!rows) return fail(sqlitedb::Wrap("live scan", rows.error()));

  // Per content identifier, its stills and motion items in row order.
  std::map<std::string, std::pair<Ids, Ids>> halves;
  const size_t n = rows->size();
  for (size_t i = 0; i < n; ++i) {
    if (auto err = ctx.Err()) return fail(*err);
    if (progress) progress(i, n);
    Item& item = (*rows)[i];
    if (item.LiveID.empty()) {
      LiveInfo info;
      auto read = readLive(lib.ReadPath(item), &info);
      if (!read || info.ContentID.empty()) continue;
      if (auto r = storeLiveID(lib, ctx, item.ID, info.ContentID); !r) {
        return fail(r.error());
      }
      item.LiveID = info.ContentID;
    }
    int half = liveKindOf(item.FileName);
    if (half == kStillHalf) halves[item.LiveID].first.push_back(item.ID);
    if (half == kMotionHalf) halves[item.LiveID].second.push_back(item.ID);
  }
  for (const auto& [content_id, pair] : halves) {
    const auto& [stills, motions] = pair;
    for (size_t j = 0; j < stills.size() && j < motions.size(); ++j) {
      if (auto err = ctx.Err()) return fail(*err);
      if (auto r = Pair(lib, ctx, stills[j], motions[j]); !r) {
        return fail(r.error());
      }
      done.push_back(stills[j]);
    }
  }
  if (paired != nullptr) *paired = done;
  return done;
}

core::Result<void> copyLive(Library& lib, const core::Context& ctx,
                            std::string_view target_id, const Item& source) {
  std::string from = LivePath(lib, source);
  if (from.empty()) {
    return core::Fail(core::Errorf("live copy %s: not a Live Photo: %w",
                                   source.ID, core::ErrInvalidRequest));
  }
  std::string readable = lib.Readable(from);
  if (readable.empty()) {
    return core::Fail(core::Errorf("live copy %s: %s is not a file: %w",
                                   source.ID, from, core::ErrInvalidRequest));
  }
  auto target = ItemOn(internal::Writer(lib), ctx, target_id);
  if (!target) return core::Fail(target.error());
  std::string dir = lib.ItemDir(target->ID);
  std::string dest = dir + "/" + liveName(core::Base(from), target->RelPath);
  if (core::Exists(dest)) dest = core::FreeName(dest);
  auto owned = internal::OwnedPath(lib, target->ID, dest);
  if (!owned) return core::Fail(owned.error());
  if (auto r = atomicfile::MkdirAll(dir, 0755); !r) return r;
  std::string name = core::Base(*owned);
  // Should a kill cut the copy short before the row names it, the next
  // open removes it.
  Intent copying;
  copying.item = target->ID;
  copying.committed.live = name;
  copying.undo.push_back({FileStep::Op::kRemove, *owned, "", 0});
  auto recorded = internal::RecordIntent(lib, copying);
  if (!recorded) return core::Fail(recorded.error());
  internal::DropIntentOnExit drop(*recorded);
  if (auto r = cloneInto(ctx, readable, *owned); !r) return r;

  auto r = internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    auto done = internal::Writer(lib).Exec(
        ctx,
        "UPDATE items SET live = ?, live_id = ?, live_duration = ? WHERE id "
        "= ?",
        {sqlitedb::Value(name), sqlitedb::Value(source.LiveID),
         sqlitedb::Value(source.LiveDuration), sqlitedb::Value(target->ID)});
    if (!done) return core::Fail(sqlitedb::Wrap("live copy", done.error()));
    return Ids{target->ID};
  });
  if (!r) {
    // Only a row that does not name the copy lets it go.
    auto now = ItemOn(internal::Writer(lib), core::Context::Background(),
                      target->ID);
    if (now && now->Live != name) ::unlink(owned->c_str());
  }
  return r;
}

}  // namespace lumbra::library
