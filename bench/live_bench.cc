// The AI pipeline's walk over the live items of a library of 100,000 items,
// in pages of 2,000: LivePage's keyset paging (added_at, rid) beside the
// same query paged by OFFSET, for the first page, the last page and the
// whole walk, and the last page's rows without their item records. A keyset
// page costs the same wherever it lies; an OFFSET page reads and drops every
// row before it. The rows are written straight into
// the database in one transaction.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/context.h"
#include "library/derived/ai_runs.h"
#include "library/derived/ai_runs_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_row_internal.h"
#include "filled_library.h"
#include "scratch.h"
#include "store/sqlitedb/conn.h"

namespace {

using namespace lumbra;

const core::Context kCtx = core::Context::Background();
constexpr int64_t kItems = 100000;
constexpr int64_t kPage = 2000;

using lumbra::bench::Scratch;

// Items 1 to kItems added a second apart in a shuffled order, one in 50
// sharing its millisecond with the item before it; one in 50 in the Trash,
// which leaves 98,000 live items: 49 full pages.
const char kFill[] = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
INSERT INTO items (id, kind, ext, name, file_name, storage, rel_path, size,
                   added_at, updated_at, deleted_at, thumb_state)
SELECT printf('01HX%022d', i), 'image', 'png', 'Item ' || i, 'item.png',
       'managed', 'item.png', 1000 + i,
       1700000000000 + ((CASE WHEN i % 50 = 0 THEN i - 1 ELSE i END * 7919)
                        % ?) * 1000,
       1700000000000,
       CASE WHEN i % 50 = 7 THEN 1710000000000 + i END,
       'ready'
FROM n;
)sql";

// The same listing as LivePage, paged by OFFSET.
std::string offsetQuery() {
  return library::selectItems() +
         "FROM items WHERE deleted_at IS NULL ORDER BY added_at DESC, rid "
         "DESC LIMIT ? OFFSET ?";
}

struct Fixture {
  Scratch scratch{"live"};
  std::shared_ptr<library::Library> lib;
  std::string error;
  int64_t live = 0;           // live items
  library::PageKey last_key;  // the key that asks for the last page

  Fixture() {
    auto filled = bench::FilledLibrary(scratch.Dir(), kFill, {kItems, kItems});
    if (!filled) {
      error = filled.error().Message();
      return;
    }
    lib = *filled;
    // One walk finds the key of the last page.
    library::PageKey key;
    do {
      auto page = library::LivePage(*lib, kCtx, key, kPage);
      if (!page) {
        error = page.error().Message();
        return;
      }
      live += static_cast<int64_t>(page->Items.size());
      if (!page->Items.empty()) last_key = key;
      key = page->Next;
    } while (!key.Zero());
  }
  ~Fixture() {
    if (lib) (void)lib->Close();
  }

  // The offset of the last page.
  int64_t lastOffset() const { return (live - 1) / kPage * kPage; }
};

Fixture& SharedFixture() {
  static Fixture f;
  return f;
}

bool ready(benchmark::State& state, Fixture& f) {
  if (f.error.empty()) return true;
  state.SkipWithError(f.error.c_str());
  return false;
}

void keysetPage(benchmark::State& state, library::PageKey key) {
  Fixture& f = SharedFixture();
  if (!ready(state, f)) return;
  for (auto _ : state) {
    auto page = library::LivePage(*f.lib, kCtx, key, kPage);
    if (!page || page->Items.size() != kPage) {
      state.SkipWithError(page ? "short page" : page.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(page->Items.data());
  }
  state.SetItemsProcessed(state.iterations() * kPage);
}

void offsetPage(benchmark::State& state, int64_t offset) {
  Fixture& f = SharedFixture();
  if (!ready(state, f)) return;
  const std::string sql = offsetQuery();
  auto& conn = library::internal::Reader(*f.lib, kCtx);
  for (auto _ : state) {
    auto items = library::QueryItemsOn(conn, kCtx, sql, {kPage, offset});
    if (!items || items->size() != kPage) {
      state.SkipWithError(items ? "short page"
                                : items.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(items->data());
  }
  state.SetItemsProcessed(state.iterations() * kPage);
}

void BM_LivePageFirst(benchmark::State& state) { keysetPage(state, {}); }
BENCHMARK(BM_LivePageFirst)->Unit(benchmark::kMillisecond);

void BM_LivePageLast(benchmark::State& state) {
  keysetPage(state, SharedFixture().last_key);
}
BENCHMARK(BM_LivePageLast)->Unit(benchmark::kMillisecond);

void BM_OffsetPageFirst(benchmark::State& state) { offsetPage(state, 0); }
BENCHMARK(BM_OffsetPageFirst)->Unit(benchmark::kMillisecond);

void BM_OffsetPageLast(benchmark::State& state) {
  offsetPage(state, SharedFixture().lastOffset());
}
BENCHMARK(BM_OffsetPageLast)->Unit(benchmark::kMillisecond);

// The last page's rows alone, without reading the items: what the paging
// itself costs once the item records are left aside.
void rowsOnly(benchmark::State& state, store::sqlitedb::Statement st) {
  Fixture& f = SharedFixture();
  if (!ready(state, f)) return;
  // The same statement reading only the row ids.
  st.sql.replace(0, library::selectItems().size(), "SELECT rid ");
  auto& conn = library::internal::Reader(*f.lib, kCtx);
  for (auto _ : state) {
    auto rows = conn.Query(kCtx, st.sql, st.args);
    if (!rows || static_cast<int64_t>(rows->rows.size()) != kPage) {
      state.SkipWithError(rows ? "short page" : rows.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(rows->rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kPage);
}

void BM_LivePageLastRowsOnly(benchmark::State& state) {
  rowsOnly(state, library::livePageStatement(SharedFixture().last_key, kPage));
}
BENCHMARK(BM_LivePageLastRowsOnly)->Unit(benchmark::kMillisecond);

void BM_OffsetPageLastRowsOnly(benchmark::State& state) {
  rowsOnly(state, {offsetQuery(), {kPage, SharedFixture().lastOffset()}});
}
BENCHMARK(BM_OffsetPageLastRowsOnly)->Unit(benchmark::kMillisecond);

// Every live item, page after page.
void BM_LivePageWalk(benchmark::State& state) {
  Fixture& f = SharedFixture();
  if (!ready(state, f)) return;
  for (auto _ : state) {
    int64_t n = 0;
    library::PageKey key;
    do {
      auto page = library::LivePage(*f.lib, kCtx, key, kPage);
      if (!page) {
        state.SkipWithError(page.error().Message().c_str());
        return;
      }
      n += static_cast<int64_t>(page->Items.size());
      key = page->Next;
    } while (!key.Zero());
    if (n != f.live) state.SkipWithError("the walk lost items");
  }
  state.SetItemsProcessed(state.iterations() * f.live);
}
BENCHMARK(BM_LivePageWalk)->Unit(benchmark::kMillisecond);

void BM_OffsetPageWalk(benchmark::State& state) {
  Fixture& f = SharedFixture();
  if (!ready(state, f)) return;
  const std::string sql = offsetQuery();
  auto& conn = library::internal::Reader(*f.lib, kCtx);
  for (auto _ : state) {
    int64_t n = 0;
    for (int64_t offset = 0;; offset += kPage) {
      auto items = library::QueryItemsOn(conn, kCtx, sql, {kPage, offset});
      if (!items) {
        state.SkipWithError(items.error().Message().c_str());
        return;
      }
      n += static_cast<int64_t>(items->size());
      if (static_cast<int64_t>(items->size()) < kPage) break;
    }
    if (n != f.live) state.SkipWithError("the walk lost items");
  }
  state.SetItemsProcessed(state.iterations() * f.live);
}
BENCHMARK(BM_OffsetPageWalk)->Unit(benchmark::kMillisecond);

}  // namespace
