#include "library/derived/ai_runs.h"
#include "library/derived/ai_runs_internal.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/format.h"
#include "core/json.h"
#include "library/derived/vectors_internal.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_reads_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/read.h"
#include "search/vecbytes.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

// The order of every listing of live items: newest added first, and among
// items added in one millisecond the later row first.
constexpr std::string_view kLiveItemOrder = " ORDER BY added_at DESC, rid DESC";

// A change with no flags that names no item: the library's lock, no sidecar,
// no event.
core::Result<void> aiLocked(Library& lib, const core::Context& ctx,
                            const std::function<core::Result<void>()>& write) {
  return internal::Change(lib, ctx, 0, [&]() -> core::Result<Ids> {
    if (auto r = write(); !r) return core::Fail(r.error());
    return Ids();
  });
}

// The floats of a feature print stored in half precision, as many as half
// its byte length; none for an odd count.
std::vector<float> visionPrint(const sqlitedb::Bytes& b) {
  std::vector<float> out(b.size() / 2);
  if (!search::Decode(out, b, "f16")) return {};
  return out;
}

std::string visionLabelsJSON(const std::vector<VisionLabel>& labels) {
  core::Json list = core::Json::array();
  for (const VisionLabel& l : labels) {
    core::Json o = core::Json::object();
    o["id"] = l.ID;
    o["confidence"] = l.Confidence;
    list.push_back(std::move(o));
  }
  return core::EncodeJSON(list);
}

// The labels of a stored list; none unless every entry is a label object.
std::vector<VisionLabel> visionLabels(std::string_view text) {
  auto parsed = core::ParseJSON(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<VisionLabel> out;
  for (const core::Json& entry : *parsed) {
    if (!entry.is_object()) return {};
    VisionLabel label;
    if (auto id = entry.find("id"); id != entry.end()) {
      if (!id->is_string()) return {};
      label.ID = id->get<std::string>();
    }
    if (auto c = entry.find("confidence"); c != entry.end()) {
      if (!c->is_number()) return {};
      label.Confidence = c->get<double>();
    }
    out.push_back(std::move(label));
  }
  return out;
}

}  // namespace

core::Result<void> SetAIRuns(Library& lib, const core::Context& ctx,
                             std::string_view item_id,
                             const std::vector<AIRun>& runs) {
  if (runs.empty()) return {};
  for (const AIRun& run : runs) {
    if (run.Task.empty()) {
      return core::Fail(
          core::Errorf("ai run without a task: %w", core::ErrInvalidRequest));
    }
  }
  return aiLocked(lib, ctx, [&]() -> core::Result<void> {
    const core::Time now = internal::Now(lib);
    std::vector<sqlitedb::Statement> statements;
    statements.reserve(runs.size());
    for (const AIRun& run : runs) {
      core::Time at = run.At == core::Time{} ? now : run.At;
      statements.push_back(
          {"INSERT INTO ai_runs (item_id, task, model_fp, status, error, "
           "updated_at) SELECT id, ?, ?, ?, ?, ? FROM items WHERE id = ? "
           "ON CONFLICT (item_id, task) DO UPDATE SET model_fp = "
           "excluded.model_fp, status = excluded.status, error = "
           "excluded.error, updated_at = excluded.updated_at",
           {sqlitedb::Value(run.Task), sqlitedb::Value(run.ModelFP),
            sqlitedb::Value(run.Status), sqlitedb::Value(run.Error),
            sqlitedb::MS(at), sqlitedb::Value(item_id)}});
    }
    auto r = internal::Writer(lib).Transaction(ctx, statements);
    if (!r) return core::Fail(sqlitedb::Wrap("ai runs", r.error()));
    return {};
  });
}

core::Result<void> ForgetAIRun(Library& lib, const core::Context& ctx,
                               std::string_view item_id,
                               std::string_view task) {
  auto r = internal::Writer(lib).Exec(
      ctx, "DELETE FROM ai_runs WHERE item_id = ? AND task = ?",
      {sqlitedb::Value(item_id), sqlitedb::Value(task)});
  if (!r) return core::Fail(sqlitedb::Wrap("forget ai run", r.error()));
  return {};
}

core::Result<void> forgetTaskRuns(Library& lib, const core::Context& ctx,
                                  std::string_view task) {
  auto r = internal::Writer(lib).Exec(ctx, "DELETE FROM ai_runs WHERE task = ?",
                                      {sqlitedb::Value(task)});
  if (!r) return core::Fail(sqlitedb::Wrap("forget ai runs", r.error()));
  return {};
}

core::Result<Ids> ForgetFailedAIRuns(Library& lib, const core::Context& ctx,
                                     std::string_view error) {
  Ids all, live;
  auto read = eachRow(
      internal::Reader(lib, Background(ctx)), ctx, "failed ai runs",
      "SELECT DISTINCT r.item_id, i.deleted_at IS NULL FROM ai_runs r JOIN "
      "items i ON i.id = r.item_id WHERE r.status = 'failed' AND r.error = ? "
      "ORDER BY r.item_id",
      {sqlitedb::Value(error)}, [&](const sqlitedb::Row& row) {
        all.push_back(row.Text(0));
        if (row.Int(1) != 0) live.push_back(row.Text(0));
      });
  if (!read) return core::Fail(read.error());
  if (all.empty()) return Ids();
  auto done = aiLocked(lib, ctx, [&]() -> core::Result<void> {
    auto r = internal::Writer(lib).Exec(
        ctx,
        "DELETE FROM ai_runs WHERE status = 'failed' AND error = ? AND "
        "item_id IN " +
            std::string(kJSONEach),
        {sqlitedb::Value(error), sqlitedb::Value(jsonList(all))});
    if (!r) return core::Fail(sqlitedb::Wrap("failed ai runs", r.error()));
    return {};
  });
  if (!done) return core::Fail(done.error());
  return live;
}

core::Result<AIRunMap> AIRuns(const Library& lib, const core::Context& ctx,
                              const std::optional<Ids>& ids) {
  AIRunMap out;
  if (ids && ids->empty()) return out;
  std::string sql =
      "SELECT r.item_id, r.task, r.model_fp, r.status, r.error, r.updated_at "
      "FROM ai_runs r JOIN items i ON i.id = r.item_id WHERE i.deleted_at IS "
      "NULL";
  sqlitedb::Args args;
  if (ids) {
    sql += " AND r.item_id IN " + std::string(kJSONEach);
    args.push_back(sqlitedb::Value(jsonList(*ids)));
  }
  auto r = eachRow(internal::Reader(lib, ctx), ctx, "ai runs", sql, args,
                   [&](const sqlitedb::Row& row) {
                     std::string task = row.Text(1);
                     out[row.Text(0)][task] = {task, row.Text(2), row.Text(3),
                                               row.Text(4), rowTime(row, 5)};
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<void> ResetAI(Library& lib, const core::Context& ctx) {
  return aiLocked(lib, ctx, [&]() -> core::Result<void> {
    auto r = internal::Writer(lib).Transaction(
        ctx, {{"DELETE FROM ai_runs", {}},
              {"UPDATE items SET ai_state = 'pending' WHERE deleted_at IS "
               "NULL",
               {}}});
    if (!r) return core::Fail(sqlitedb::Wrap("reset ai", r.error()));
    return {};
  });
}

core::Result<void> SetAIState(Library& lib, const core::Context& ctx,
                              std::string_view state, const Ids& ids) {
  if (ids.empty()) return {};
  return aiLocked(lib, ctx, [&]() -> core::Result<void> {
    auto r = internal::Writer(lib).Exec(
        ctx,
        "UPDATE items SET ai_state = ? WHERE id IN " + std::string(kJSONEach),
        {sqlitedb::Value(state), sqlitedb::Value(jsonList(ids))});
    if (!r) return core::Fail(sqlitedb::Wrap("ai state", r.error()));
    return {};
  });
}

core::Result<Ids> LiveIDs(const Library& lib, const core::Context& ctx) {
  Ids out;
  auto r = eachRow(
      internal::Reader(lib, ctx), ctx, "items",
      "SELECT id FROM items WHERE deleted_at IS NULL" +
          std::string(kLiveItemOrder),
      {}, [&](const sqlitedb::Row& row) { out.push_back(row.Text(0)); });
  if (!r) return core::Fail(r.error());
  return out;
}

sqlitedb::Statement livePageStatement(PageKey key, int64_t n) {
  sqlitedb::Statement st{selectItems() + "FROM items WHERE deleted_at IS NULL",
                         {}};
  if (!key.Zero()) {
    st.sql += " AND added_at <= ? AND (added_at < ? OR rid < ?)";
    st.args = {key.AddedAt, key.AddedAt, key.Rid};
  }
  st.sql += std::string(kLiveItemOrder) + " LIMIT ?";
  st.args.push_back(n);
  return st;
}

core::Result<LivePageResult> LivePage(const Library& lib,
                                      const core::Context& ctx, PageKey key,
                                      int64_t n) {
  if (n < 1) {
    return core::Fail(
        core::Errorf("live page of %d items: %w", n, core::ErrInvalidRequest));
  }
  sqlitedb::Statement st = livePageStatement(key, n);
  auto items = QueryItemsOn(internal::Reader(lib, ctx), ctx, st.sql, st.args);
  if (!items) return core::Fail(sqlitedb::Wrap("items", items.error()));
  LivePageResult out;
  out.Items = std::move(*items);
  if (static_cast<int64_t>(out.Items.size()) == n) {
    const Item& last = out.Items.back();
    out.Next = {core::UnixMilli(last.AddedAt), last.Rid};
  }
  return out;
}

core::Result<std::vector<Item>> LiveItems(const Library& lib,
                                          const core::Context& ctx,
                                          const std::optional<Ids>& ids) {
  if (ids && ids->empty()) return std::vector<Item>();
  std::string sql = selectItems() + "FROM items WHERE ";
  sqlitedb::Args args;
  if (ids) {
    // By id first: the "+" keeps the index on deleted_at out of the plan.
    sql += "+deleted_at IS NULL AND id IN " + std::string(kJSONEach);
    args.push_back(sqlitedb::Value(jsonList(*ids)));
  } else {
    sql += "deleted_at IS NULL";
  }
  sql += kLiveItemOrder;
  auto items = QueryItemsOn(internal::Reader(lib, ctx), ctx, sql, args);
  if (!items) return core::Fail(sqlitedb::Wrap("items", items.error()));
  return items;
}

core::Result<void> SetVision(Library& lib, const core::Context& ctx,
                             std::string_view item_id, const Vision& vision) {
  sqlitedb::Value print;
  if (!vision.FeaturePrint.empty())
    print = sqlitedb::Value(search::EncodeF16(vision.FeaturePrint));
  auto written = aiLocked(lib, ctx, [&]() -> core::Result<void> {
    auto r = internal::Writer(lib).Exec(
        ctx,
        "INSERT INTO vision (item_rid, feature_print, aesthetics, utility, "
        "labels, faces, model_fp, updated_at) SELECT rid, ?, ?, ?, ?, ?, ?, ? "
        "FROM items WHERE id = ? ON CONFLICT (item_rid) DO UPDATE SET "
        "feature_print = excluded.feature_print, aesthetics = "
        "excluded.aesthetics, utility = excluded.utility, labels = "
        "excluded.labels, faces = excluded.faces, model_fp = "
        "excluded.model_fp, updated_at = excluded.updated_at",
        {print, sqlitedb::Value(vision.Aesthetics), vision.Utility,
         sqlitedb::Value(visionLabelsJSON(vision.Labels)), vision.Faces,
         sqlitedb::Value(vision.ModelFP), sqlitedb::MS(internal::Now(lib)),
         sqlitedb::Value(item_id)});
    if (!r) return core::Fail(sqlitedb::Wrap("vision", r.error()));
    return {};
  });
  // Even a failed write may have reached the database: the cache of feature
  // prints reloads either way.
  changedPrints(lib);
  return written;
}

core::Result<std::optional<Vision>> VisionOf(const Library& lib,
                                             const core::Context& ctx,
                                             std::string_view item_id) {
  std::optional<Vision> out;
  auto r = eachRow(
      internal::Reader(lib, ctx), ctx, "vision",
      "SELECT v.feature_print, v.aesthetics, v.utility, v.labels, v.faces, "
      "v.model_fp FROM vision v JOIN items i ON i.rid = v.item_rid WHERE "
      "i.id = ?",
      {sqlitedb::Value(item_id)}, [&](const sqlitedb::Row& row) {
        Vision v;
        if (auto bytes = row.Blob(0)) v.FeaturePrint = visionPrint(*bytes);
        if (!row.IsNull(1)) v.Aesthetics = row.Float(1);
        v.Utility = row.Int(2) != 0;
        v.Labels = visionLabels(row.Text(3));
        v.Faces = row.Int(4);
        v.ModelFP = row.Text(5);
        out = std::move(v);
      });
  if (!r) return core::Fail(r.error());
  return out;
}

}  // namespace lumbra::library
