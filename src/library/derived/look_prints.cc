#include "library/derived/look_prints.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "core/format.h"
#include "library/catalogue/covers.h"
#include "library/catalogue/item_rows.h"
#include "library/derived/look_prints_internal.h"
#include "library/derived/lookmatch.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_row.h"
#include "library/model/lists_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sql = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

constexpr int kPageRows = 5000;
constexpr size_t kGridChunk = 500;
constexpr size_t kGroup = 200;
constexpr size_t kBatch = 500;

sql::Bytes TinyBytes(const lookprint::LookPrint& p) {
  sql::Bytes out(p.Tiny.begin(), p.Tiny.end());
  out.push_back(p.Weak ? 1 : 0);
  return out;
}

// The analysis picture's print, or the problem that stands for it.
struct Made {
  lookprint::LookPrint print;
  std::string problem;
};

Made PrintOf(const std::string& path) {
  if (path.empty()) return {{}, std::string(kNoThumbnail)};
  auto print = lookprint::LookPrintFile(path);
  if (!print) return {{}, std::string(kNoThumbnail)};
  return {std::move(*print), ""};
}

}  // namespace

sql::Bytes lookPHashBytes(const lookprint::LookPrint& p) {
  sql::Bytes out(24);
  for (int w = 0; w < 3; ++w) {
    for (int b = 0; b < 8; ++b) out[w * 8 + b] = static_cast<uint8_t>(p.PHash[w] >> (8 * b));
  }
  return out;
}

std::string LookPrintHash(const Item& item) {
  if (!item.Hash.empty()) return item.Hash;
  const int64_t ms =
      item.FileMTime == core::Time{} ? 0 : core::UnixMilli(item.FileMTime);
  return "stamp:" + std::to_string(item.Size) + ":" + std::to_string(ms);
}

std::vector<sql::Statement> lookPrintStatements(
    int64_t rid, std::string_view hash, std::string_view problem,
    const lookprint::LookPrint& print, core::Time now) {
  const double aspect = std::isfinite(print.Aspect) ? print.Aspect : 0.0;
  const std::string grid = lookprint::EncodeGrid(print.Grid);
  return {
      {"INSERT INTO look_prints (item_rid, hash, version, aspect, phash, tiny, "
       "grid, problem, matched, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, "
       "?) ON CONFLICT(item_rid) DO UPDATE SET hash = excluded.hash, "
       "version = excluded.version, aspect = excluded.aspect, "
       "phash = excluded.phash, tiny = excluded.tiny, grid = excluded.grid, "
       "problem = excluded.problem, matched = 0, "
       "updated_at = excluded.updated_at",
       {rid, hash, lookprint::kLookPrintVersion, aspect, lookPHashBytes(print),
        TinyBytes(print), sql::Bytes(grid.begin(), grid.end()), problem,
        core::UnixMilli(now)}},
      {"DELETE FROM dup_pairs WHERE a_rid = ? OR b_rid = ?", {rid, rid}},
  };
}

core::Result<void> MakeLookPrint(Library& lib, const core::Context& ctx,
                                 std::string_view id) {
  auto item = ItemByID(lib, ctx, id);
  if (!item) return core::Fail(item.error());
  if (item->Kind != "image") return {};
  const std::string path = AnalysisThumb(lib, *item);
  if (path.empty()) return {};
  const Made made = PrintOf(path);
  const auto statements =
      lookPrintStatements(item->Rid, LookPrintHash(*item), made.problem,
                          made.print, internal::Now(lib));
  // No item change: the funnel only serialises the write with every other.
  return internal::Change(lib, ctx, 0, [&]() -> core::Result<Ids> {
    auto r = internal::Writer(lib).Transaction(ctx, statements);
    if (!r) return core::Fail(sql::Wrap("look-alike print", r.error()));
    return Ids{};
  });
}

core::Result<LookCoverageCounts> LookCoverage(Library& lib,
                                              const core::Context& ctx) {
  auto rows = internal::Reader(lib, ctx).Query(
      ctx,
      "SELECT COUNT(*), COUNT(p.item_rid), "
      "COALESCE(SUM(p.matched IS NOT NULL AND p.matched <> 0), 0) "
      "FROM items i LEFT JOIN look_prints p ON p.item_rid = i.rid "
      "AND p.version = ? AND p.problem = '' "
      "WHERE i.deleted_at IS NULL AND i.kind = 'image' "
      "AND i.thumb_state = 'ready'",
      {lookprint::kLookPrintVersion});
  if (!rows) return core::Fail(sql::Wrap("look-alike coverage", rows.error()));
  LookCoverageCounts c;
  if (!rows->rows.empty()) {
    c.pictures = sql::AsInt(rows->rows[0][0]);
    c.printed = sql::AsInt(rows->rows[0][1]);
    c.matched = sql::AsInt(rows->rows[0][2]);
  }
  return c;
}

core::Result<std::vector<lookRow>> lookRows(Library& lib,
                                            const core::Context& ctx) {
  std::vector<lookRow> out;
  int64_t after = -1;
  for (;;) {
    auto rows = internal::Reader(lib, ctx).Query(
        ctx,
        "SELECT p.item_rid, p.aspect, p.phash, p.matched, p.tiny "
        "FROM look_prints p JOIN items i ON i.rid = p.item_rid "
        "WHERE p.version = ? AND p.problem = '' AND i.deleted_at IS NULL "
        "AND i.kind = 'image' AND p.item_rid > ? "
        "ORDER BY p.item_rid LIMIT ?",
        {lookprint::kLookPrintVersion, after, kPageRows});
    if (!rows) return core::Fail(sql::Wrap("look-alike prints", rows.error()));
    if (rows->rows.empty()) break;
    for (const auto& row : rows->rows) {
      after = sql::AsInt(row[0]);
      const auto phash = sql::AsBytes(row[2]);
      if (!phash || phash->size() != 24) continue;
      lookRow r;
      r.rid = after;
      r.print.Aspect = sql::AsFloat(row[1]);
      for (int w = 0; w < 3; ++w) {
        for (int b = 0; b < 8; ++b) {
          r.print.PHash[w] |= uint64_t{(*phash)[w * 8 + b]} << (8 * b);
        }
      }
      const int64_t state = sql::AsInt(row[3]);
      r.state = state == 1 || state == 2 ? static_cast<int>(state) : 0;
      const auto tiny = sql::AsBytes(row[4]);
      if (tiny && tiny->size() == 65) {
        std::copy(tiny->begin(), tiny->begin() + 64, r.print.Tiny.begin());
        r.print.Weak = (*tiny)[64] != 0;
      }
      out.push_back(std::move(r));
    }
  }
  return out;
}

core::Result<std::unordered_map<int64_t, std::vector<uint8_t>>> lookGrids(
    Library& lib, const core::Context& ctx, const std::vector<int64_t>& rids) {
  std::unordered_map<int64_t, std::vector<uint8_t>> out;
  for (size_t at = 0; at < rids.size(); at += kGridChunk) {
    const std::vector<int64_t> chunk(
        rids.begin() + at, rids.begin() + std::min(rids.size(), at + kGridChunk));
    auto rows = internal::Reader(lib, ctx).Query(
        ctx,
        "SELECT item_rid, grid FROM look_prints "
        "WHERE item_rid IN (SELECT value FROM json_each(?))",
        {jsonList(chunk)});
    if (!rows) return core::Fail(sql::Wrap("look-alike grids", rows.error()));
    for (const auto& row : rows->rows) {
      const auto stored = sql::AsBytes(row[1]);
      if (!stored) continue;
      auto grid = lookprint::DecodeGrid(std::string_view(
          reinterpret_cast<const char*>(stored->data()), stored->size()));
      if (grid) out[sql::AsInt(row[0])] = std::move(*grid);
    }
  }
  return out;
}

namespace {

// Statements gathered for the writer connection: run in one transaction
// whenever enough are pending; the first failure is kept and later
// statements are dropped.
class PrintBatch {
 public:
  explicit PrintBatch(Library& lib) : lib_(lib) {}

  void Add(std::vector<sql::Statement> statements) {
    if (failed_) return;
    for (auto& s : statements) pending_.push_back(std::move(s));
    if (pending_.size() >= kBatch) Flush();
  }

  void Flush() {
    if (!failed_ && !pending_.empty()) {
      auto r = internal::Writer(lib_).Transaction(
          core::Context::Background(), pending_);
      if (!r) failed_ = r.error();
    }
    pending_.clear();
  }

  const std::optional<core::Error>& Failed() const { return failed_; }

 private:
  Library& lib_;
  std::vector<sql::Statement> pending_;
  std::optional<core::Error> failed_;
};

}  // namespace

core::Result<void> makeLookPrints(
    Library& lib, const core::Context& ctx, int workers,
    const std::function<void(int64_t done, int64_t total)>& progress,
    std::map<std::string, int64_t>& problems, LookRun& run) {
  if (workers < 1) workers = 2;
  run = {};
  LookRunLock hold(lib);
  auto listed = internal::Reader(lib, ctx).Query(
      ctx,
      "SELECT i.rid, p.item_rid IS NOT NULL FROM items i "
      "LEFT JOIN look_prints p ON p.item_rid = i.rid AND p.version = ? "
      "AND p.problem = '' AND p.hash = CASE WHEN i.hash <> '' THEN i.hash "
      "ELSE 'stamp:' || i.size || ':' || COALESCE(i.file_mtime, 0) END "
      "WHERE i.deleted_at IS NULL AND i.kind = 'image' ORDER BY i.rid",
      {lookprint::kLookPrintVersion});
  if (!listed) return core::Fail(sql::Wrap("look-alike prints", listed.error()));
  std::vector<int64_t> work;
  for (const auto& row : listed->rows) {
    if (sql::AsInt(row[1]) != 0) {
      ++run.current;
    } else {
      work.push_back(sql::AsInt(row[0]));
    }
  }
  const int64_t total = static_cast<int64_t>(work.size());
  if (progress) progress(0, total);

  PrintBatch batch(lib);
  int64_t done = 0;
  bool cancelled = false;
  for (size_t at = 0; at < work.size() && !cancelled; at += kGroup) {
    if (ctx.Done()) return core::Fail(*ctx.Err());
    const std::vector<int64_t> group(
        work.begin() + at, work.begin() + std::min(work.size(), at + kGroup));
    auto items = QueryItemsOn(
        internal::Reader(lib, ctx), ctx,
        "SELECT " + std::string(kItemColumns) +
            " FROM items WHERE rid IN (SELECT value FROM json_each(?)) "
            "AND deleted_at IS NULL ORDER BY rid",
        {jsonList(group)});
    if (!items) return core::Fail(sql::Wrap("look-alike prints", items.error()));

    std::vector<Made> made(items->size());
    std::vector<char> handled(items->size(), 0);
    std::atomic<size_t> next{0};
    auto worker = [&] {
      for (;;) {
        if (ctx.Done()) return;
        const size_t i = next.fetch_add(1);
        if (i >= items->size()) return;
        const Item& it = (*items)[i];
        if (it.ThumbState == "ready") {
          made[i] = PrintOf(AnalysisThumb(lib, it));
        } else {
          made[i] = {{}, std::string(kNoThumbnail)};
        }
        handled[i] = 1;
      }
    };
    {
      std::vector<std::jthread> threads;
      for (int w = 0; w < workers; ++w) threads.emplace_back(worker);
    }
    cancelled = ctx.Done();

    for (size_t i = 0; i < items->size(); ++i) {
      if (!handled[i]) continue;
      ++done;
      const Item& it = (*items)[i];
      if (!made[i].problem.empty()) {
        ++problems[made[i].problem];
        if (it.ThumbState != "ready") continue;
      } else {
        ++run.printed;
        ++run.current;
      }
      batch.Add(lookPrintStatements(it.Rid, LookPrintHash(it), made[i].problem,
                                    made[i].print, internal::Now(lib)));
    }
    if (progress) progress(done, total);
  }
  // The last statements are written with the library's writes held off.
  auto last = internal::Change(lib, core::Context::Background(), 0,
                               [&]() -> core::Result<Ids> {
                                 batch.Flush();
                                 return Ids{};
                               });
  if (cancelled && ctx.Err()) return core::Fail(*ctx.Err());
  if (batch.Failed()) return core::Fail(*batch.Failed());
  if (!last) return core::Fail(last.error());
  return {};
}

}  // namespace lumbra::library
