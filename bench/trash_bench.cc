// Purges and measures a library of 10,000 items of 4 KiB each, all in the
// Trash: EmptyTrash (rows, item folders and thumbnails gone) beside `rm -rf`
// of the same item folders, and the library's Usage beside `du -sb` of its
// folder: the peers a purge and a measure stand against.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "library/ingest/ingest.h"
#include "library/library.h"
#include "library/upkeep/trash.h"
#include "library/upkeep/usage.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace lumbra;

const core::Context kCtx = core::Context::Background();
constexpr int kItems = 10000;

using lumbra::bench::Scratch;

Scratch& scratch() {
  static Scratch s("trash");
  return s;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A closed library of kItems items, all in the Trash, made once; "" when it
// could not be made.
const std::string& templateLibrary() {
  static const std::string dir = [] {
    const std::string files = scratch().Dir() + "/files";
    fs::create_directories(files);
    std::vector<std::string> paths;
    for (int i = 0; i < kItems; ++i) {
      std::string path = files + "/file-" + std::to_string(i) + ".bin";
      std::string data(4096, 'x');
      data.replace(0, std::to_string(i).size(), std::to_string(i));
      FILE* f = std::fopen(path.c_str(), "wb");
      if (f == nullptr) return std::string();
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
      paths.push_back(path);
    }
    const std::string lib_dir = scratch().Dir() + "/Template.lumbralib";
    auto lib = library::Create(kCtx, lib_dir, "Template", {});
    if (!lib) return std::string();
    std::vector<std::string> ids;
    for (const auto& r : library::IngestMany(**lib, kCtx, paths, {})) {
      if (!r) return std::string();
      ids.push_back(r->Item.ID);
    }
    if (!library::Trash(**lib, kCtx, ids)) return std::string();
    (void)(*lib)->Close();
    fs::remove_all(files);
    return lib_dir;
  }();
  return dir;
}

// A copy of the template library to work on, made outside the measured time.
std::string freshCopy(benchmark::State& state, const std::string& name) {
  const std::string& from = templateLibrary();
  if (from.empty()) {
    state.SkipWithError("the library could not be made");
    return "";
  }
  const std::string to = scratch().Dir() + "/" + name;
  fs::remove_all(to);
  if (!run("cp -a '" + from + "' '" + to + "'")) {
    state.SkipWithError("cp -a failed");
    return "";
  }
  ::sync();
  return to;
}

void itemsRate(benchmark::State& state) {
  state.counters["items/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kItems,
      benchmark::Counter::kIsRate);
}

void BM_EmptyTrash(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = freshCopy(state, "Work.lumbralib");
    if (dir.empty()) return;
    auto lib = library::Open(kCtx, dir, {});
    if (!lib) {
      state.SkipWithError(lib.error().Message().c_str());
      return;
    }
    state.ResumeTiming();
    library::PurgeResult r = library::EmptyTrash(**lib, kCtx);
    state.PauseTiming();
    if (r.Err || r.Count != kItems) {
      state.SkipWithError(r.Err ? r.Err->Message().c_str() : "count");
    }
    (void)(*lib)->Close();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  itemsRate(state);
}

void BM_RmRfItemFolders(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = freshCopy(state, "Work.lumbralib");
    if (dir.empty()) return;
    state.ResumeTiming();
    if (!run("rm -rf '" + dir + "/items'")) state.SkipWithError("rm failed");
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  itemsRate(state);
}

void BM_Usage(benchmark::State& state) {
  const std::string& dir = templateLibrary();
  auto lib = library::Open(kCtx, dir, {});
  if (!lib) {
    state.SkipWithError(lib.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    library::UsageResult r = library::MeasureUsage(**lib, kCtx);
    if (r.Err) state.SkipWithError(r.Err->Message().c_str());
    benchmark::DoNotOptimize(r);
  }
  (void)(*lib)->Close();
}

void BM_DuSb(benchmark::State& state) {
  const std::string& dir = templateLibrary();
  if (dir.empty()) {
    state.SkipWithError("the library could not be made");
    return;
  }
  for (auto _ : state) {
    if (!run("du -sb '" + dir + "' > /dev/null")) state.SkipWithError("du");
  }
}

}  // namespace

BENCHMARK(BM_EmptyTrash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RmRfItemFolders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Usage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuSb)->Unit(benchmark::kMillisecond)->UseRealTime();
