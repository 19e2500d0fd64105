// The repair of a library of 20,000 items from their sidecars, with their
// palettes, AI runs and texts carried from the old database: items a
// second and the transactions it takes. Beside it, the sqlite3 shell loading
// the repaired database's .dump into a new file: what SQLite itself needs
// to write the same rows (installed by `scripts/install-deps --bench`;
// without it that benchmark is left out).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "filled_library.h"
#include "library/change.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/upkeep/repair.h"
#include "library/upkeep/repair_internal.h"
#include "scratch.h"
#include "store/sqlitedb/conn.h"

namespace lumbra {
namespace {

using bench::Scratch;

const core::Context kCtx = core::Context::Background();
constexpr int64_t kItems = 20000;

// The items, each with two palette colours, an AI run and an OCR text.
constexpr std::string_view kFill = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
INSERT INTO items (id, kind, ext, name, file_name, storage, rel_path, size,
                   hash, added_at, updated_at, thumb_state, ai_state)
SELECT printf('01BENCH%019d', i), 'text', 'txt', 'item ' || i,
       'item' || i || '.txt', 'managed', 'item' || i || '.txt', 100 + i,
       printf('sha256:%064d', i), 1700000000000 + i, 1700000000000 + i,
       'ready', 'done'
FROM n;
INSERT INTO palettes (item_id, rank, rgb, l, a, b, ratio)
SELECT id, r.k, 255 * r.k, 0.5, 0.1, 0.1, 0.5 FROM items,
       (SELECT 0 AS k UNION ALL SELECT 1) AS r;
INSERT INTO ai_runs (item_id, task, model_fp, status, updated_at)
SELECT id, 'tags', 'bench-model', 'ok', 1 FROM items;
INSERT INTO texts (item_rid, kind, content, updated_at)
SELECT rid, 'ocr', 'recognised words of item ' || rid, 1 FROM items;
)sql";

struct Fixture {
  Scratch scratch{"repair"};
  std::string dir;
  std::string error;

  Fixture() {
    auto lib = bench::FilledLibrary(scratch.Dir(), kFill, {kItems});
    if (!lib) {
      error = lib.error().Message();
      return;
    }
    dir = (*lib)->Dir();
    // Every item.json, written by the write funnel in one batch.
    auto written = library::internal::Change(
        **lib, kCtx, library::changeBatch,
        [&]() -> core::Result<std::vector<std::string>> {
          auto rows =
              library::internal::Writer(**lib).Query(kCtx, "SELECT id FROM items");
          if (!rows) return core::Fail(rows.error());
          std::vector<std::string> ids;
          for (const auto& r : rows->rows) {
            ids.push_back(std::get<std::string>(r[0].data()));
          }
          return ids;
        });
    if (!written) error = written.error().Message();
    if (auto r = (*lib)->Close(); !r && error.empty()) {
      error = r.error().Message();
    }
  }
};

Fixture& TheLibrary() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_RepairWith(benchmark::State& state) {
  Fixture& f = TheLibrary();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  library::RebuildStats stats;
  int64_t carried = 0;
  for (auto _ : state) {
    library::RepairResult r =
        library::repairWith(kCtx, f.dir, {}, {}, &stats);
    if (r.Err) {
      state.SkipWithError(r.Err->Message().c_str());
      return;
    }
    carried = r.Report.Carried;
  }
  state.counters["items/s"] = benchmark::Counter(
      static_cast<double>(kItems), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["transactions"] = static_cast<double>(
      stats.transactions + stats.carry_transactions + stats.index_transactions);
  state.counters["tx_rebuild"] = static_cast<double>(stats.transactions);
  state.counters["tx_carry"] = static_cast<double>(stats.carry_transactions);
  state.counters["tx_index"] = static_cast<double>(stats.index_transactions);
  state.counters["carried"] = static_cast<double>(carried);
}
BENCHMARK(BM_RepairWith)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMBRA_SQLITE_SHELL
// The shell loading the dump of the repaired database into a new file.
void BM_ShellLoadsTheDump(benchmark::State& state) {
  Fixture& f = TheLibrary();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  const std::string dump = f.scratch.Dir() + "/dump.sql";
  const std::string shell = LUMBRA_SQLITE_SHELL;
  if (std::system((shell + " '" + f.dir + "/kov.db' .dump > '" + dump + "'")
                      .c_str()) != 0) {
    state.SkipWithError("the sqlite3 shell could not dump the database");
    return;
  }
  const std::string target = f.scratch.Dir() + "/loaded.db";
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(target.c_str());
    state.ResumeTiming();
    if (std::system((shell + " '" + target + "' < '" + dump + "'").c_str()) !=
        0) {
      state.SkipWithError("the sqlite3 shell could not load the dump");
      return;
    }
  }
  state.counters["items/s"] = benchmark::Counter(
      static_cast<double>(kItems), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ShellLoadsTheDump)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
}  // namespace lumbra
