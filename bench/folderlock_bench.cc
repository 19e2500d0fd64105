// Folder passwords: the cost of one hash and one verification (scrypt with
// N = 2^15, r = 8, p = 1, the cost every guess pays), and the lock index of
// a library of 100,000 items in 1,000 folders under 50 passwords: reading
// it from the database, taking an Access from the cache, and asking it of
// every item. The rows are written straight into the database.
//
// With LUMBRA_BENCH_KEEP_DB set to a file path, the filled database is also
// copied there, so that the same recursive query can be timed with the
// sqlite3 program.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "folderlock/password.h"
#include "library/catalogue/access.h"
#include "library/catalogue/access_internal.h"
#include "library/catalogue/folder_locks.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "filled_library.h"
#include "scratch.h"
#include "store/sqlitedb/conn.h"

namespace {

using namespace lumbra;

const core::Context kCtx = core::Context::Background();
constexpr int64_t kItems = 100000;

void BM_Hash(benchmark::State& state) {
  for (auto _ : state) {
    auto h = folderlock::Hash("correct horse");
    if (!h) {
      state.SkipWithError(h.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(h->data());
  }
}
BENCHMARK(BM_Hash)->Unit(benchmark::kMillisecond);

void BM_Verify(benchmark::State& state) {
  auto h = folderlock::Hash("correct horse");
  if (!h) {
    state.SkipWithError(h.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    auto ok = folderlock::Verify(*h, "correct horse");
    if (!ok || !*ok) {
      state.SkipWithError("no match");
      break;
    }
  }
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond);

// 100 top-level folders with 9 subfolders each; items 1 to 100,000 each in
// folder i % 1000, one in ten also in folder (i * 7) % 1000; passwords on
// every fourth top-level folder (25, covering 250 folders) and on 25
// subfolders, 5 of them under a top-level password, one in five letting
// agents in.
const char kFill[] = R"sql(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO folders (id, parent_id, position, name, created_at, updated_at)
SELECT printf('F%04d', i),
       CASE WHEN i < 100 THEN NULL ELSE printf('F%04d', i % 100) END,
       i / 100, 'Folder ' || i, 1700000000000, 1700000000000
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO items (id, kind, ext, name, file_name, storage, rel_path, size,
                   added_at, updated_at)
SELECT printf('01HX%022d', i), 'image', 'png', 'Item ' || i, 'item.png',
       'managed', 'item.png', 1000, 1700000000000 + i, 1700000000000
FROM n;
INSERT INTO item_folders (item_id, folder_id, added_at)
SELECT id, printf('F%04d', rid % 1000), 1700000000000 FROM items;
INSERT OR IGNORE INTO item_folders (item_id, folder_id, added_at)
SELECT id, printf('F%04d', (rid * 7) % 1000), 1700000000000 FROM items
WHERE rid % 10 = 0;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49)
INSERT INTO folder_locks (folder_id, hash, agent, created_at, updated_at)
SELECT CASE WHEN i < 25 THEN printf('F%04d', i * 4)
            ELSE printf('F%04d', 100 + (i - 25) * 37) END,
       'x', i % 5 = 0, 1700000000000, 1700000000000
FROM n;
)sql";

struct Fixture {
  bench::Scratch scratch{"folderlock"};
  std::shared_ptr<library::Library> lib;
  std::string error;

  Fixture() {
    auto filled = bench::FilledLibrary(scratch.Dir(), kFill);
    if (!filled) {
      error = filled.error().Message();
      return;
    }
    lib = *filled;
    if (const char* keep = std::getenv("LUMBRA_BENCH_KEEP_DB")) {
      store::sqlitedb::Conn& db = library::internal::Writer(*lib);
      auto r = db.Exec(kCtx, "VACUUM INTO ?", {std::string(keep)});
      if (!r) error = r.error().Message();
    }
  }
  ~Fixture() {
    if (lib) (void)lib->Close();
  }
};

Fixture& SharedFixture() {
  static Fixture f;
  return f;
}

// The index read whole from the database, as after any change of folders,
// memberships or passwords.
void BM_LockIndexRead(benchmark::State& state) {
  Fixture& f = SharedFixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  size_t items = 0;
  for (auto _ : state) {
    auto ix = library::readLockIndex(*f.lib, kCtx);
    if (!ix || !*ix) {
      state.SkipWithError(ix ? "no index" : ix.error().Message().c_str());
      break;
    }
    items = (*ix)->items.size();
  }
  state.counters["covered_items"] = static_cast<double>(items);
}
BENCHMARK(BM_LockIndexRead)->Unit(benchmark::kMillisecond);

// An Access from the cache: the listing generation read and the unlocked
// set copied.
void BM_AccessCached(benchmark::State& state) {
  Fixture& f = SharedFixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  library::OpenFolderLock(*f.lib, "F0000");
  for (auto _ : state) {
    auto a = library::LockAccess(*f.lib, kCtx);
    if (!a) {
      state.SkipWithError(a.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(a->Any());
  }
}
BENCHMARK(BM_AccessCached)->Unit(benchmark::kMicrosecond);

// Every item's id through FilterItems: what an agent's listing pays.
void BM_FilterAllItems(benchmark::State& state) {
  Fixture& f = SharedFixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  std::vector<std::string> ids;
  for (int64_t i = 1; i <= kItems; ++i) {
    char id[32];
    std::snprintf(id, sizeof(id), "01HX%022lld", static_cast<long long>(i));
    ids.push_back(id);
  }
  auto a = library::LockAccess(*f.lib, kCtx);
  if (!a) {
    state.SkipWithError(a.error().Message().c_str());
    return;
  }
  size_t shown = 0;
  for (auto _ : state) {
    shown = a->FilterItems(ids).size();
    benchmark::DoNotOptimize(shown);
  }
  state.counters["shown"] = static_cast<double>(shown);
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_FilterAllItems)->Unit(benchmark::kMillisecond);

}  // namespace
