// The linked-file watcher over 50,000 linked files in 1,000 folders (ten
// groups of 100 folders of 50 small files, beside the library): one full
// check of every item (Sweep: a stat each, the facts compared with the
// library's), the choice of the watched roots from the folders' counts, and
// the set-up of the watches of those roots (one inotify watch a folder).
//
// Beside them, on the same warm tree, the peers installed by
// `scripts/install-deps --bench` (a missing one is skipped): GNU `find`
// listing every file's size and time (`-printf '%s %T@\n'`, output
// discarded) against the full check, and `inotifywait -r` on the same roots,
// timed until it reports "Watches established.", against the watch set-up.
// Each runs once, timed by the wall clock.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "childproc/run.h"
#include "collect/watch.h"
#include "core/context.h"
#include "jobs/tasks.h"
#include "library/ingest/ingest.h"
#include "library/ingest/linked.h"
#include "library/library.h"
#include "library/model/meta.h"
#include "linkwatch/index.h"
#include "linkwatch/linkwatch.h"
#include "linkwatch/roots.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace lumbra;

const core::Context kCtx = core::Context::Background();
constexpr int kGroups = 10;
constexpr int kFolders = 1000;
constexpr int kFiles = 50'000;

lumbra::bench::Scratch& scratch() {
  static lumbra::bench::Scratch s("linkwatch");
  return s;
}

// The tree and its library, made once.
struct Fixture {
  std::shared_ptr<library::Library> lib;
  std::vector<std::string> roots;
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture out;
    std::string dir = scratch().Dir();
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
      int folder = i % kFolders;
      std::string sub = dir + "/g" + std::to_string(folder % kGroups) + "/d" +
                        std::to_string(folder);
      if (i < kFolders) fs::create_directories(sub);
      std::string path = sub + "/f" + std::to_string(i) + ".txt";
      FILE* file = std::fopen(path.c_str(), "wb");
      if (file == nullptr) std::abort();
      std::fprintf(file, "linked file %d\n", i);
      std::fclose(file);
      paths.push_back(path);
    }
    auto lib = library::Create(kCtx, dir + "/Bench.lumbralib", "Bench", {});
    if (!lib) std::abort();
    library::IngestOptions o;
    o.Storage = std::string(library::kLinked);
    o.AllowDuplicate = true;
    for (const auto& r : library::IngestMany(**lib, kCtx, paths, o)) {
      if (!r) std::abort();
    }
    out.lib = *lib;
    return out;
  }();
  return f;
}

class OneLibrary : public linkwatch::Libraries {
 public:
  explicit OneLibrary(library::LibraryPtr lib) : lib_(std::move(lib)) {}
  std::vector<library::LibraryPtr> Opened() override { return {lib_}; }

 private:
  library::LibraryPtr lib_;
};

// The roots the watcher chooses for the library's folders.
std::vector<std::string> chooseRoots(const std::vector<library::Item>& items) {
  linkwatch::Index idx;
  idx.Reset(items);
  return linkwatch::RootsOf(idx.Dirs(), fixture().lib->Dir(), 256,
                            linkwatch::Broad::FromEnv(linkwatch::DefaultVolumes()));
}

void BM_FullCheckAndRoots(benchmark::State& state) {
  Fixture& f = fixture();
  linkwatch::Options o;
  o.Libraries = std::make_shared<OneLibrary>(f.lib);
  linkwatch::Service svc(std::move(o));
  size_t items = 0;
  for (auto _ : state) {
    auto checked = svc.Sweep(kCtx, *f.lib);
    f.roots = chooseRoots(checked);
    items = checked.size();
  }
  if (items != kFiles) state.SkipWithError("not every item was checked");
  state.counters["items"] = static_cast<double>(items);
  state.counters["roots"] = static_cast<double>(f.roots.size());
}
BENCHMARK(BM_FullCheckAndRoots)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RootChoice(benchmark::State& state) {
  auto items = library::LinkedItems(*fixture().lib, kCtx);
  if (!items) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(chooseRoots(*items));
}
BENCHMARK(BM_RootChoice)->Unit(benchmark::kMillisecond)->UseRealTime();

// A peer program found on PATH, or "" after skipping the benchmark.
std::string peer(benchmark::State& state, const std::string& name) {
  auto path = childproc::LookPath(name);
  if (!path) {
    state.SkipWithError((name + " is not installed").c_str());
    return "";
  }
  return *path;
}

void BM_FindPrintf(benchmark::State& state) {
  std::string find = peer(state, "find");
  if (find.empty()) return;
  fixture();
  std::vector<std::string> args = {scratch().Dir()};
  for (const char* a : {"-path", "*.lumbralib", "-prune", "-o", "-type", "f",
                        "-printf", "%s %T@\n"}) {
    args.push_back(a);
  }
  for (auto _ : state) {
    if (!childproc::Run(kCtx, {.path = find, .args = args}, nullptr)) {
      state.SkipWithError("find failed");
    }
  }
}
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

std::vector<std::string> roots() {
  Fixture& f = fixture();
  if (f.roots.empty()) {
    auto items = library::LinkedItems(*f.lib, kCtx);
    if (!items) std::abort();
    f.roots = chooseRoots(*items);
  }
  return f.roots;
}

void BM_WatchSetup(benchmark::State& state) {
  std::vector<std::string> rs = roots();
  size_t folders = 0;
  for (auto _ : state) {
    jobs::Tasks pool;
    auto [ctx, cancel] = core::WithCancel(kCtx);
    auto watch = collect::DefaultWatch({.Pool = &pool});
    for (const auto& r : rs) {
      if (!watch(ctx, r, true, true)) state.SkipWithError("a watch failed");
    }
    state.PauseTiming();
    cancel();
    pool.Wait();
    state.ResumeTiming();
  }
  for (const auto& r : rs) {
    for (const auto& e : fs::recursive_directory_iterator(r)) folders += e.is_directory();
  }
  state.counters["roots"] = static_cast<double>(rs.size());
  state.counters["folders"] = static_cast<double>(folders + rs.size());
}
BENCHMARK(BM_WatchSetup)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_InotifywaitSetup(benchmark::State& state) {
  std::string prog = peer(state, "inotifywait");
  if (prog.empty()) return;
  std::vector<std::string> args = {"-r", "-m", "-e", "modify"};
  for (const auto& r : roots()) args.push_back(r);
  for (auto _ : state) {
    auto [ctx, cancel] = core::WithCancel(kCtx);
    bool ready = false;
    std::string err;
    childproc::Command cmd{.path = prog, .args = args};
    cmd.on_stderr = [&, cancel = cancel](std::string_view chunk) {
      err += chunk;
      if (err.find("Watches established") != std::string::npos) {
        ready = true;
        cancel();
      }
    };
    (void)childproc::Run(ctx, cmd, nullptr);
    if (!ready) state.SkipWithError(("inotifywait: " + err).c_str());
  }
}
BENCHMARK(BM_InotifywaitSetup)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
