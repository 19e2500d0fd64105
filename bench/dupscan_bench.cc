// The duplicate scan of a library of linked items whose hashes and
// fingerprints are empty, as after an import from elsewhere: a tree of
// 20,000 small files (every 50th a twin of the one before, sizes shared by
// about ten files each), four files of 64 MiB (two twins, a stranger of the
// same size, one with the same head and tail but another middle) and ten
// empty files. Each round clears the hashes and fingerprints and runs
// ScanDuplicates over the warm tree; files per second and bytes hashed.
//
// Beside it, on the same warm tree, two duplicate finders as peers (installed
// by `scripts/install-deps --bench`; a missing one is skipped): `jdupes -r`
// and `rmlint` looking for duplicate files only, their reports discarded.
// All three are timed by the wall clock.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "library/ingest/ingest.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/meta.h"
#include "library/upkeep/dupscan.h"
#include "scratch.h"
#include "store/sqlitedb/conn.h"

namespace {

namespace fs = std::filesystem;
using namespace lumbra;

const core::Context kCtx = core::Context::Background();

constexpr int kSmall = 20'000;
constexpr int64_t kLarge = 64LL << 20;

lumbra::bench::Scratch& scratch() {
  static lumbra::bench::Scratch s("dupscan");
  return s;
}

// Bytes of a file, each file its own unless seeded the same.
std::string bytes(int64_t size, uint64_t seed) {
  std::string s(static_cast<size_t>(size), '\0');
  uint64_t x = seed * 0x9e3779b97f4a7c15ULL + 1;
  for (size_t i = 0; i < s.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x);
  }
  return s;
}

void put(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

std::vector<std::string> makeTree(const std::string& dir) {
  std::vector<std::string> paths;
  for (int i = 0; i < kSmall; ++i) {
    std::string sub = dir + "/d" + std::to_string(i / 1000);
    fs::create_directories(sub);
    std::string path = sub + "/f" + std::to_string(i) + ".bin";
    int64_t size = 1024 + (i % 2000) * 4;
    uint64_t seed = (i % 50 == 49) ? static_cast<uint64_t>(i - 1) : i;
    if (i % 50 == 49) size = 1024 + ((i - 1) % 2000) * 4;
    put(path, bytes(size, seed));
    paths.push_back(path);
  }
  std::string big = bytes(kLarge, 7);
  put(dir + "/big-a.bin", big);
  put(dir + "/big-b.bin", big);
  std::string middle = big;
  for (int64_t i = kLarge / 2; i < kLarge / 2 + 4096; ++i) middle[i] ^= 1;
  put(dir + "/big-middle.bin", middle);
  put(dir + "/big-stranger.bin", bytes(kLarge, 8));
  for (const char* n : {"big-a", "big-b", "big-middle", "big-stranger"}) {
    paths.push_back(dir + "/" + n + ".bin");
  }
  for (int i = 0; i < 10; ++i) {
    std::string path = dir + "/empty" + std::to_string(i);
    put(path, "");
    paths.push_back(path);
  }
  return paths;
}

// The tree, made once, and its paths.
const std::vector<std::string>& tree() {
  static const std::vector<std::string> paths =
      makeTree(scratch().Dir() + "/tree");
  return paths;
}

std::shared_ptr<library::Library> makeLibrary() {
  std::string dir = scratch().Dir();
  const auto& paths = tree();
  auto lib = library::Create(kCtx, dir + "/Bench.lumbralib", "Bench", {});
  if (!lib) std::abort();
  library::IngestOptions o;
  o.Storage = std::string(library::kLinked);
  o.AllowDuplicate = true;
  for (const auto& r : library::IngestMany(**lib, kCtx, paths, o)) {
    if (!r) std::abort();
  }
  return *lib;
}

void BM_ScanDuplicates(benchmark::State& state) {
  static std::shared_ptr<library::Library> lib = makeLibrary();
  int64_t hashed = 0;
  int64_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto cleared = library::internal::Writer(*lib).Exec(
        kCtx, "UPDATE items SET hash = '', fingerprint = ''", {});
    if (!cleared) std::abort();
    state.ResumeTiming();
    auto r = library::ScanDuplicates(*lib, kCtx, {});
    if (!r) std::abort();
    hashed = r->Hashed;
    items = r->Items;
  }
  state.counters["hashed"] = static_cast<double>(hashed);
  state.counters["items/s"] = benchmark::Counter(
      static_cast<double>(items) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanDuplicates)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The peer's program found on PATH, or "".
std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string full = dirs.substr(at, end - at) + "/" + name;
    if (::access(full.c_str(), X_OK) == 0) return full;
    at = end + 1;
  }
  return "";
}

// Runs the program with its arguments, its output discarded; its exit
// status, or -1 when it could not run.
int run(const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    FILE* null = std::freopen("/dev/null", "w", stdout);
    FILE* err = std::freopen("/dev/null", "w", stderr);
    (void)null;
    (void)err;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One peer over the tree; the first, untimed run warms the cache. Exit
// status 0 or 1 counts as a run (some versions say 1 for "duplicates
// found").
void peer(benchmark::State& state, const std::string& name,
          std::vector<std::string> args) {
  const std::string prog = onPath(name);
  if (prog.empty()) {
    state.SkipWithError((name + " is not installed").c_str());
    return;
  }
  tree();
  args.insert(args.begin(), prog);
  // Inside the scratch folder, so that nothing is written elsewhere.
  if (::chdir(scratch().Dir().c_str()) != 0) std::abort();
  auto once = [&] {
    const int rc = run(args);
    return rc == 0 || rc == 1;
  };
  if (!once()) {
    state.SkipWithError((name + " failed").c_str());
    return;
  }
  for (auto _ : state) {
    if (!once()) {
      state.SkipWithError((name + " failed").c_str());
      return;
    }
  }
  state.counters["items/s"] = benchmark::Counter(
      static_cast<double>(tree().size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_Jdupes(benchmark::State& state) {
  peer(state, "jdupes", {"-r", "-q", scratch().Dir() + "/tree"});
}
BENCHMARK(BM_Jdupes)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_Rmlint(benchmark::State& state) {
  // Duplicate files only; the report goes nowhere.
  peer(state, "rmlint", {"-T", "df", "-o", "summary:/dev/null",
                         scratch().Dir() + "/tree"});
}
BENCHMARK(BM_Rmlint)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace
