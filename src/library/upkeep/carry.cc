#include "library/upkeep/carry_internal.h"

#include <map>
#include <set>
#include <utility>

#include "core/format.h"
#include "core/paths.h"
#include "library/library_internal.h"
#include "library/upkeep/repair_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"
#include "store/sqlitedb/open.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The page cache of the old database's connection, in MiB.
constexpr int64_t kOldCacheMiB = 32;

// An item of the new database as the carry compares it.
struct NewItem {
  int64_t rid = 0;
  std::string hash;
  int64_t size = 0;
};

// What the carry knows of the items the two databases share.
struct Same {
  std::set<std::string> ids;
  std::map<int64_t, int64_t> rids;   // old row id -> new row id
  std::map<int64_t, int64_t> fps;    // old fingerprint id -> new id
  std::set<int64_t> segments;        // segment ids carried
};

std::string marks(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

size_t columnCount(std::string_view columns) {
  size_t n = 1;
  for (char c : columns) n += c == ',';
  return n;
}

// The filters of the carried tables: what of an old row is taken.
bool sameItem(const Same& same, const sqlitedb::Value& id) {
  return same.ids.contains(sqlitedb::AsString(id));
}

// Replaces the old row id in v by the new one; false when the item was not
// carried.
bool newRid(const Same& same, sqlitedb::Value& v) {
  auto it = same.rids.find(sqlitedb::AsInt(v));
  if (it == same.rids.end()) return false;
  v = it->second;
  return true;
}

struct Step {
  std::string_view table;
  std::string_view columns;
  std::string_view order;
  CarryFilter keep;
};

// The fingerprint texts of the old database put into the new one, and the
// map of old ids to new ones; one statement at a time.
core::Result<void> carryFingerprints(sqlitedb::Conn& conn,
                                     const core::Context& ctx,
                                     sqlitedb::Conn& old, Same& same,
                                     int64_t& transactions) {
  auto rows = old.Query(ctx, "SELECT id, text FROM fingerprints");
  if (!rows) return core::Fail(rows.error());
  for (const auto& row : rows->rows) {
    const sqlitedb::Value text = row[1];
    if (auto r = conn.Exec(ctx,
                           "INSERT INTO fingerprints (text) VALUES (?) ON "
                           "CONFLICT DO NOTHING",
                           {text});
        !r) {
      return core::Fail(r.error());
    }
    ++transactions;
    auto id = conn.Query(ctx, "SELECT id FROM fingerprints WHERE text = ?",
                         {text});
    if (!id) return core::Fail(id.error());
    if (id->rows.size() == 1) {
      same.fps[sqlitedb::AsInt(row[0])] = sqlitedb::AsInt(id->rows[0][0]);
    }
  }
  return {};
}

// The same items: their old row states go into the new rows, corrected for
// thumbnails whose file is gone.
core::Result<void> carryItems(Library& lib, const core::Context& ctx,
                              sqlitedb::Conn& old, Same& same,
                              int64_t& transactions) {
  sqlitedb::Conn& conn = internal::Writer(lib);
  std::map<std::string, NewItem> fresh;
  auto read = conn.QueryEach(ctx, "SELECT id, rid, hash, size FROM items", {},
                             [&](const sqlitedb::Row& row) -> core::Result<void> {
                               fresh[row.Text(0)] = {row.Int(1), row.Text(2),
                                                     row.Int(3)};
                               return {};
                             });
  if (!read) return core::Fail(sqlitedb::Wrap("repair carry", read.error()));

  RepairBatch batch(ctx, conn);
  read = old.QueryEach(
      ctx,
      "SELECT id, rid, hash, size, meta, primary_color, thumb_state, "
      "thumb_ext, thumb_w, thumb_h, ai_state FROM items",
      {}, [&](const sqlitedb::Row& row) -> core::Result<void> {
        std::string id = row.Text(0);
        auto it = fresh.find(id);
        std::string hash = row.Text(2);
        if (it == fresh.end() || hash.empty() || hash != it->second.hash ||
            row.Int(3) != it->second.size) {
          return {};
        }
        same.ids.insert(id);
        same.rids[row.Int(1)] = it->second.rid;
        std::string state = row.Text(6);
        std::string ext = row.Text(7);
        if (state == "ready" &&
            !core::Exists(lib.ThumbBase(id) + "." + ext)) {
          state = "pending";
          ext.clear();
        }
        batch.add({"UPDATE items SET meta = ?, primary_color = ?, thumb_state "
                   "= ?, thumb_ext = ?, thumb_w = ?, thumb_h = ?, ai_state = "
                   "? WHERE id = ?",
                   {row.Text(4), row.Text(5), state, ext, row.Int(8),
                    row.Int(9), row.Text(10), id}});
        return {};
      });
  if (!read) return core::Fail(sqlitedb::Wrap("repair carry", read.error()));
  batch.flush();
  transactions += batch.transactions();
  if (batch.err()) {
    return core::Fail(core::Errorf("library: repair carry: %w", *batch.err()));
  }
  return {};
}

}  // namespace

core::Result<void> carryRows(Library& lib, const core::Context& ctx,
                             sqlitedb::Conn& old, std::string_view table,
                             std::string_view columns, std::string_view order,
                             const CarryFilter& keep, int64_t* transactions) {
  const size_t n = columnCount(columns);
  std::string insert;
  if (table == "tag_vectors" || table == "folder_suggestions") {
    // The row refers to a tag or folder the sidecars may no longer hold.
    const bool tag = table == "tag_vectors";
    insert = core::Sprintf(
        "INSERT INTO %s (%s) SELECT %s WHERE EXISTS (SELECT 1 FROM %s WHERE "
        "id = ?) ON CONFLICT DO NOTHING",
        table, columns, marks(n), tag ? "tags" : "folders");
  } else {
    insert = core::Sprintf(
        "INSERT INTO %s (%s) VALUES (%s) ON CONFLICT DO NOTHING", table,
        columns, marks(n));
  }
  const std::string select = core::Sprintf(
      "SELECT %s FROM %s ORDER BY %s LIMIT ? OFFSET ?", columns, table, order);
  for (int64_t offset = 0;; offset += kCarryPage) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    auto rows = old.Query(ctx, select, {kCarryPage, offset});
    if (!rows) return core::Fail(rows.error());
    std::vector<sqlitedb::Statement> page;
    for (auto& row : rows->rows) {
      if (!keep(row)) continue;
      sqlitedb::Args args = row;
      if (table == "tag_vectors") args.push_back(row[0]);
      if (table == "folder_suggestions") args.push_back(row[1]);
      page.push_back({insert, std::move(args)});
    }
    if (!page.empty()) {
      if (auto r = internal::Writer(lib).Transaction(ctx, page); !r) {
        return core::Fail(r.error());
      }
      if (transactions != nullptr) ++*transactions;
    }
    if (static_cast<int64_t>(rows->rows.size()) < kCarryPage) return {};
  }
}

CarryResult carryDerived(Library& lib, const core::Context& ctx,
                         std::string_view old_path,
                         const RepairProgress& progress) {
  CarryResult out;
  auto old = sqlitedb::OpenReader(ctx, old_path, kOldCacheMiB);
  if (!old) {
    out.Err = core::Errorf("library: the old index: %w", old.error());
    return out;
  }
  struct Closer {
    sqlitedb::Conn& conn;
    ~Closer() { (void)conn.Close(); }
  } closer{**old};

  Same same;
  if (auto r = carryItems(lib, ctx, **old, same, out.Transactions); !r) {
    out.Err = r.error();
    return out;
  }
  out.Items = static_cast<int64_t>(same.ids.size());
  if (same.ids.empty()) return out;

  auto item_keyed = [&same](std::vector<sqlitedb::Value>& row) {
    return sameItem(same, row[0]);
  };
  const Step steps[] = {
      {"palettes", "item_id, rank, rgb, l, a, b, ratio, accent",
       "item_id, rank", item_keyed},
      {"ai_runs", "item_id, task, model_fp, status, error, updated_at",
       "item_id, task", item_keyed},
      {"folder_suggestions", "item_id, folder_id, score, state, created_at",
       "item_id, folder_id", item_keyed},
      {"field_suggestions",
       "item_id, field, value, model_fp, state, created_at",
       "item_id, field, value", item_keyed},
      {"texts",
       "item_rid, kind, lang, content, segments_json, model_fp, updated_at",
       "item_rid, kind",
       [&same](std::vector<sqlitedb::Value>& row) {
         // Captions come from the sidecars alone.
         return sqlitedb::AsString(row[1]) != "caption" && newRid(same, row[0]);
       }},
      {"vision",
       "item_rid, feature_print, aesthetics, utility, labels, faces, "
       "model_fp, updated_at",
       "item_rid",
       [&same](std::vector<sqlitedb::Value>& row) {
         return newRid(same, row[0]);
       }},
      {"fingerprints", "", "", nullptr},
      {"segments",
       "item_rid, id, kind, modality, loc, loc_end, excerpt, sets_scale, fp, "
       "budget, vec256, created_at",
       "id",
       [&same](std::vector<sqlitedb::Value>& row) {
         auto fp = same.fps.find(sqlitedb::AsInt(row[8]));
         if (fp == same.fps.end() || !newRid(same, row[0])) return false;
         row[8] = fp->second;
         same.segments.insert(sqlitedb::AsInt(row[1]));
         return true;
       }},
      {"segment_vec768", "seg_id, vec", "seg_id",
       [&same](std::vector<sqlitedb::Value>& row) {
         return same.segments.contains(sqlitedb::AsInt(row[0]));
       }},
      // Every row is offered: the insert takes only those whose tag exists.
      {"tag_vectors",
       "tag_id, model_fp, gloss, vec768, vec_type, vec_scale, updated_at",
       "tag_id, model_fp",
       [](std::vector<sqlitedb::Value>&) { return true; }},
  };
  static_assert(std::size(steps) == kCarrySteps);

  std::vector<std::string> failures;
  int64_t done = 0;
  for (const Step& step : steps) {
    core::Result<void> r =
        step.keep == nullptr
            ? carryFingerprints(internal::Writer(lib), ctx, **old, same,
                                out.Transactions)
            : carryRows(lib, ctx, **old, step.table, step.columns, step.order,
                        step.keep, &out.Transactions);
    if (!r) {
      failures.push_back(std::string(step.table) + ": " + r.error().Message());
    }
    progress("carry", ++done, kCarrySteps);
  }
  if (!failures.empty()) {
    std::string joined;
    for (const std::string& f : failures) {
      if (!joined.empty()) joined += "; ";
      joined += f;
    }
    out.Err = core::Errorf("library: repair carry: %s", joined);
  }
  return out;
}

}  // namespace lumbra::library
