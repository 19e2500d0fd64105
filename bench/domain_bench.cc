// The library domain of a data folder that knows 10 libraries of 20,000
// items each: Open, OpenLibraries with the other nine opened in windows of
// their own (as the saved windows are at start), and Close, in one run.
// Beside it, bare SQLite opening the same 11 databases (the app database and
// the 10 libraries') with one count each: what the files alone cost.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "domain/library.h"
#include "filled_library.h"
#include "library/manager/manager.h"
#include "scratch.h"
#include "settings/store.h"

namespace lumbra {
namespace {

using bench::Scratch;

const core::Context kCtx = core::Context::Background();
constexpr int kLibraries = 10;
constexpr int64_t kItems = 20000;

constexpr std::string_view kFill = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
INSERT INTO items (id, kind, ext, name, file_name, storage, rel_path, size,
                   hash, added_at, updated_at, thumb_state, ai_state)
SELECT printf('01BENCH%019d', i), 'text', 'txt', 'item ' || i,
       'item' || i || '.txt', 'managed', 'item' || i || '.txt', 100 + i,
       printf('sha256:%064d', i), 1700000000000 + i, 1700000000000 + i,
       'ready', 'done'
FROM n;
)sql";

struct Fixture {
  Scratch scratch{"domain"};
  std::string data, cache, root;
  std::vector<std::string> libraries;  // the first is the current one
  std::string error;

  Fixture() : data(scratch.Dir() + "/data"), cache(scratch.Dir() + "/cache"),
              root(scratch.Dir() + "/libraries") {
    for (int i = 0; i < kLibraries; ++i) {
      auto lib = bench::FilledLibrary(root + "/" + std::to_string(i), kFill, {kItems});
      if (!lib) {
        error = lib.error().Message();
        return;
      }
      libraries.push_back((*lib)->Dir());
      (void)(*lib)->Close();
    }
    // The settings name the first as current and all of them as recent.
    domain::Options opts;
    opts.Root = root;
    auto d = domain::Open(data, cache, opts);
    if (!d) {
      error = d.error().Message();
      return;
    }
    auto updated = (*d)->Settings->Update(kCtx, [&](settings::Settings& s) {
      s.Library.Current = libraries[0];
      for (const auto& path : libraries) {
        s.Library.Recent.push_back({.ID = "", .Name = "Bench", .Path = path});
      }
    });
    if (!updated) error = updated.error().Message();
    (*d)->Close();
  }
};

Fixture& TheFolder() {
  static Fixture* f = new Fixture();
  return *f;
}

// The domain of the fixture's data folder; null (the benchmark skipped)
// when it does not open.
std::unique_ptr<domain::Library> OpenDomain(benchmark::State& state, const Fixture& f) {
  domain::Options opts;
  opts.Root = f.root;
  auto d = domain::Open(f.data, f.cache, opts);
  if (!d) {
    state.SkipWithError(d.error().Message().c_str());
    return nullptr;
  }
  return std::move(*d);
}

void BM_OpenLibrariesClose(benchmark::State& state) {
  Fixture& f = TheFolder();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) {
    auto d = OpenDomain(state, f);
    if (!d) return;
    if (auto r = d->OpenLibraries(); !r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    for (size_t i = 1; i < f.libraries.size(); ++i) {
      if (auto r = d->Libraries->NewView()->Open(kCtx, f.libraries[i]); !r) {
        state.SkipWithError(r.error().Message().c_str());
        return;
      }
    }
    d->Close();
  }
  state.counters["libraries"] = kLibraries;
}
BENCHMARK(BM_OpenLibrariesClose)->Unit(benchmark::kMillisecond)->UseRealTime();

// The domain alone: Open and Close without opening a library.
void BM_OpenClose(benchmark::State& state) {
  Fixture& f = TheFolder();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) {
    auto d = OpenDomain(state, f);
    if (!d) return;
    d->Close();
  }
}
BENCHMARK(BM_OpenClose)->Unit(benchmark::kMillisecond)->UseRealTime();

// One count of a table of a database file, opened and closed.
bool CountOnce(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* stmt = nullptr;
  ok = ok && sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
       sqlite3_step(stmt) == SQLITE_ROW;
  benchmark::DoNotOptimize(ok ? sqlite3_column_int64(stmt, 0) : 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return ok;
}

void BM_BareSQLiteCounts(benchmark::State& state) {
  Fixture& f = TheFolder();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) {
    bool ok = CountOnce(f.data + "/kov.db", "SELECT count(*) FROM jobs");
    for (const auto& lib : f.libraries) {
      ok = CountOnce(lib + "/kov.db", "SELECT count(*) FROM items") && ok;
    }
    if (!ok) {
      state.SkipWithError("a database could not be counted");
      return;
    }
  }
  state.counters["databases"] = kLibraries + 1;
}
BENCHMARK(BM_BareSQLiteCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lumbra
