#include "library/ingest/ingest_write_internal.h"

#include <unistd.h>

#include <map>

#include "core/format.h"
#include "library/fts.h"
#include "library/fts_internal.h"
#include "library/ingest/ingest.h"
#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/library.h"
#include "library/catalogue/tag_maker.h"
#include "library/catalogue/tag_maker_internal.h"
#include "library/model/timing.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The motion file of a new ingest given to a still already in the library:
// the file moves beside the still and the still's row names it. Nothing
// else is written.
core::Result<std::vector<std::string>> joinStill(Library& lib,
                                                 const core::Context& ctx,
                                                 const IngestInput& in,
                                                 const Item& still,
                                                 IngestOutput& out) {
  bool managed = in.item.Storage == kManaged;
  std::string moved_to;
  auto live =
      moveMotion(lib, managed ? in.copy : in.source, managed, still, &moved_to);
  if (!live) return core::Fail(live.error());
  auto r = internal::Writer(lib).Exec(
      ctx, "UPDATE items SET live = ?, live_duration = ? WHERE id = ?",
      {sqlitedb::Value(*live), sqlitedb::Value(in.live.Duration),
       sqlitedb::Value(still.ID)});
  if (!r) {
    // The row does not name the file: it must not stay in the still's folder.
    if (!moved_to.empty()) ::unlink(moved_to.c_str());
    return core::Fail(sqlitedb::Wrap("live", r.error()));
  }
  out.paired = still;
  return std::vector<std::string>{still.ID};
}

}  // namespace

core::Result<void> insertRows(sqlitedb::Tx& tx, const IngestOptions& opts,
                              const Item& item,
                              const std::vector<NamedTag>& tags) {
  auto run = [&](const sqlitedb::Statement& st) -> core::Result<void> {
    auto r = tx.Exec(st.sql, st.args);
    if (!r) return core::Fail(r.error());
    return {};
  };
  if (auto r = run(insertItem(item)); !r) return r;
  for (const std::string& folder : opts.Folders) {
    auto r = run({"INSERT INTO item_folders (item_id, folder_id, added_at) "
                  "VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
                  {sqlitedb::Value(item.ID), sqlitedb::Value(folder),
                   sqlitedb::MS(item.AddedAt)}});
    if (!r) return r;
  }
  std::string source = opts.TagSource.empty() ? "user" : opts.TagSource;
  std::vector<std::string> names;
  for (const NamedTag& tag : tags) {
    names.push_back(tag.Name);
    auto r = run({"INSERT INTO item_tags (item_id, tag_id, source, state, "
                  "confidence, created_at) VALUES (?, ?, ?, 'accepted', 1, ?) "
                  "ON CONFLICT DO NOTHING",
                  {sqlitedb::Value(item.ID), sqlitedb::Value(tag.ID),
                   sqlitedb::Value(source), sqlitedb::MS(item.AddedAt)}});
    if (!r) return r;
  }
  for (const auto& st : metaRow(item.ID, item.Name, item.Note,
                                sourceText(item.SourceURL, item.SourceApp),
                                joinTagNames(names))) {
    if (auto r = run(st); !r) return r;
  }
  return {};
}

core::Result<void> ingestBatchWrite(Library& lib, const core::Context& ctx,
                                    const IngestOptions& opts,
                                    const std::vector<const Item*>& items,
                                    BatchOutput& out) {
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    out.existing.assign(items.size(), std::nullopt);
    out.inserted.assign(items.size(), false);
    std::vector<std::string> ids;
    std::map<std::string, size_t> first_of;  // hash -> index in this batch
    std::vector<size_t> fresh;
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& item = *items[i];
      if (!opts.AllowDuplicate) {
        if (auto it = first_of.find(item.Hash); it != first_of.end()) {
          out.twin_of[i] = it->second;
          continue;
        }
        auto found = ItemByHashOn(internal::Writer(lib), ctx, item.Hash);
        if (!found) return core::Fail(found.error());
        if (*found) {
          out.existing[i] = std::move(**found);
          continue;
        }
        first_of.emplace(item.Hash, i);
      }
      fresh.push_back(i);
    }
    if (fresh.empty()) return ids;
    bool made = false;
    auto tx = internal::Writer(lib).InTransaction(
        ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          auto tags =
              ensureTags(tx, opts.Tags, items[fresh.front()]->AddedAt, &made);
          if (!tags) return core::Fail(tags.error());
          for (size_t i : fresh) {
            if (auto r = insertRows(tx, opts, *items[i], *tags); !r) return r;
          }
          return {};
        });
    if (!tx) return core::Fail(sqlitedb::Wrap("ingest", tx.error()));
    out.made = made;
    for (size_t i : fresh) {
      out.inserted[i] = true;
      ids.push_back(items[i]->ID);
    }
    return ids;
  };
  return internal::Change(lib, ctx, changeItems | changeBatch, write);
}

core::Result<void> ingestWrite(Library& lib, const core::Context& ctx,
                               const IngestOptions& opts, const IngestInput& in,
                               IngestOutput& out) {
  StepTiming& timing = StepTiming::Default();
  auto asked = StepTiming::Clock::now();
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    auto start = StepTiming::Clock::now();
    timing.Add("ingest.lock", start - asked);
    struct Done {
      StepTiming& t;
      StepTiming::Clock::time_point s;
      ~Done() { t.Since("ingest.db", s); }
    } done{timing, start};

    const Item& item = in.item;
    if (!opts.AllowDuplicate) {
      auto found = ItemByHashOn(internal::Writer(lib), ctx, item.Hash);
      if (!found) return core::Fail(found.error());
      if (*found) {
        out.existing = std::move(**found);
        return std::vector<std::string>{};
      }
    }
    const bool has_id = !item.LiveID.empty();
    if (has_id && in.live.Half == kMotionHalf && !opts.AllowDuplicate) {
      auto owner = liveOwner(lib, ctx, item.LiveID);
      if (!owner) return core::Fail(owner.error());
      if (*owner) {
        out.existing = std::move(**owner);
        return std::vector<std::string>{};
      }
    }
    std::optional<MotionJoin> join;
    if (has_id) {
      auto partner = livePartner(lib, ctx, item.LiveID, in.live.Half);
      if (!partner) return core::Fail(partner.error());
      if (*partner && in.live.Half == kMotionHalf) {
        return joinStill(lib, ctx, in, **partner, out);
      }
      if (*partner && in.live.Half == kStillHalf) {
        auto j = joinMotion(lib, item, **partner);
        if (!j) return core::Fail(j.error());
        join = std::move(*j);
      }
    }

    bool made = false;
    auto tx = internal::Writer(lib).InTransaction(
        ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          auto tags = ensureTags(tx, opts.Tags, item.AddedAt, &made);
          if (!tags) return core::Fail(tags.error());
          if (auto r = insertRows(tx, opts, item, *tags); !r) return r;
          if (join) {
            for (const auto& st : join->statements) {
              auto r = tx.Exec(st.sql, st.args);
              if (!r) return core::Fail(r.error());
            }
          }
          return {};
        });
    if (!tx) {
      if (join && join->undo) join->undo();
      return core::Fail(sqlitedb::Wrap("ingest " + in.base, tx.error()));
    }
    out.inserted = true;
    out.made = made;
    if (join) {
      out.after = std::move(join->after);
      out.undo = std::move(join->undo);
    }
    return std::vector<std::string>{item.ID};
  };
  return internal::Change(lib, ctx, changeItems, write);
}

}  // namespace lumbra::library
