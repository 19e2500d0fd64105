// Item listings of a library of 100,000 items: the first page (100 items) of
// the default view, which walks the index items_view, and the count of a
// smart folder's items (images rated above 2 that carry the tag "x"), which
// reads every live item. The rows are written straight into the database in
// one transaction.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/context.h"
#include "filled_library.h"
#include "scratch.h"
#include "library/library.h"
#include "library/catalogue/query.h"
#include "rules/rule.h"
#include "store/sqlitedb/conn.h"
#include "library/library_internal.h"

namespace {

namespace fs = std::filesystem;
using namespace lumbra;

const core::Context kCtx = core::Context::Background();
constexpr int64_t kItems = 100000;

using lumbra::bench::Scratch;

// Items 1 to kItems: kinds in turn, ratings 0 to 5, one in 500 pinned, one in
// 100 in the Trash, one in 50 archived, added a second apart in a shuffled
// order; one in 5 carries the accepted tag "x".
const char kFill[] = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
INSERT INTO items (id, kind, ext, name, file_name, storage, rel_path, size,
                   width, height, rating, added_at, updated_at, deleted_at,
                   pinned_at, archived_at, thumb_state)
SELECT printf('01HX%022d', i),
       CASE i % 10 WHEN 0 THEN 'video' WHEN 1 THEN 'pdf' WHEN 2 THEN 'audio'
                   WHEN 3 THEN 'text' ELSE 'image' END,
       'png', 'Item ' || i, 'item.png', 'managed', 'item.png',
       1000 + (i * 7919) % 5000000, 100 + i % 4000, 100 + i % 3000, i % 6,
       1700000000000 + ((i * 7919) % ?) * 1000, 1700000000000,
       CASE WHEN i % 100 = 7 THEN 1710000000000 + i END,
       CASE WHEN i % 500 = 3 THEN 1720000000000 + i ELSE 0 END,
       CASE WHEN i % 50 = 11 THEN 1715000000000 + i ELSE 0 END,
       'ready'
FROM n;
INSERT INTO tags (id, name, created_at, updated_at)
VALUES ('tag-x', 'x', 1700000000000, 1700000000000);
INSERT INTO item_tags (item_id, tag_id, state, created_at)
SELECT id, 'tag-x', 'accepted', 1700000000000 FROM items WHERE rid % 5 = 0;
)sql";

struct Fixture {
  Scratch scratch{"listing"};
  std::shared_ptr<library::Library> lib;
  std::string error;

  Fixture() {
    auto filled = bench::FilledLibrary(scratch.Dir(), kFill, {kItems, kItems});
    if (filled) {
      lib = *filled;
    } else {
      error = filled.error().Message();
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

void BM_DefaultViewFirstPage(benchmark::State& state) {
  Fixture& f = SharedFixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  library::Query q;
  q.Limit = 100;
  for (auto _ : state) {
    auto items = library::Items(*f.lib, kCtx, q);
    if (!items || items->size() != 100) {
      state.SkipWithError(items ? "short page"
                                : items.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(items->data());
  }
}
BENCHMARK(BM_DefaultViewFirstPage)->Unit(benchmark::kMicrosecond);

void BM_SmartFolderCount(benchmark::State& state) {
  Fixture& f = SharedFixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  rules::Rule rule{.Match = "all"};
  rule.Rules.push_back({.Prop = "kind", .Op = "is", .Value = {"image"}});
  rule.Rules.push_back({.Prop = "rating", .Op = "gt", .Value = {"2"}});
  rule.Rules.push_back({.Prop = "tag", .Op = "any", .Value = {"x"}});
  library::Query q;
  q.Rule = rule;
  int64_t count = 0;
  for (auto _ : state) {
    auto n = library::Count(*f.lib, kCtx, q);
    if (!n) {
      state.SkipWithError(n.error().Message().c_str());
      break;
    }
    count = *n;
    benchmark::DoNotOptimize(count);
  }
  state.counters["items"] = static_cast<double>(count);
}
BENCHMARK(BM_SmartFolderCount)->Unit(benchmark::kMillisecond);

}  // namespace
