// Brings files into a fresh library: 5,000 small files (4 KiB each) and
// 4 large ones (256 MiB each), files and megabytes per second. Beside each,
// the same files through a plain copy and a SHA-256 of the source done in
// this process, as `cp` followed by `sha256sum` would: the floor an ingest
// (hash, copy, row, sidecar) stands against.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "contenthash/contenthash.h"
#include "core/context.h"
#include "scratch.h"
#include "library/ingest/ingest.h"
#include "library/library.h"

namespace {

namespace fs = std::filesystem;
using namespace lumbra;

const core::Context kCtx = core::Context::Background();

using lumbra::bench::Scratch;

Scratch& scratch() {
  static Scratch s("ingest");
  return s;
}

struct Corpus {
  std::vector<std::string> files;
  int64_t bytes = 0;
};

// Writes `count` files of `size` bytes, each of its own content.
Corpus makeCorpus(const std::string& name, int count, int64_t size) {
  Corpus c;
  std::string dir = scratch().Dir() + "/" + name;
  fs::create_directories(dir);
  uint64_t seed = 0x9e3779b97f4a7c15ULL;
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  for (int i = 0; i < count; ++i) {
    std::string path = dir + "/file-" + std::to_string(i) + ".bin";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    for (int64_t left = size; left > 0;) {
      for (auto& w : block) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        w = seed;
      }
      size_t n = static_cast<size_t>(
          std::min<int64_t>(left, block.size() * sizeof(uint64_t)));
      if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
      left -= static_cast<int64_t>(n);
    }
    ::close(fd);
    c.files.push_back(path);
    c.bytes += size;
  }
  return c;
}

const Corpus& smallFiles() {
  static Corpus c = makeCorpus("small", 5000, 4096);
  return c;
}

const Corpus& largeFiles() {
  static Corpus c = makeCorpus("large", 4, int64_t{256} << 20);
  return c;
}

void report(benchmark::State& state, const Corpus& c) {
  double files = static_cast<double>(state.iterations()) *
                 static_cast<double>(c.files.size());
  double mb = static_cast<double>(state.iterations()) *
              static_cast<double>(c.bytes) / 1e6;
  state.counters["files/s"] =
      benchmark::Counter(files, benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(mb, benchmark::Counter::kIsRate);
}

// Ingests the corpus into a fresh library per iteration.
void ingestAll(benchmark::State& state, const Corpus& c) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = scratch().Dir() + "/lib";
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto lib = library::Create(kCtx, dir + "/Bench.lumbralib", "Bench", {});
    if (!lib) {
      state.SkipWithError(lib.error().Message().c_str());
      return;
    }
    state.ResumeTiming();
    for (const std::string& file : c.files) {
      auto r = library::Ingest(**lib, kCtx, file, {});
      if (!r) {
        state.SkipWithError(r.error().Message().c_str());
        break;
      }
    }
    state.PauseTiming();
    (void)(*lib)->Close();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  report(state, c);
}

// Copies source to target as cp does (the kernel's copy_file_range, else
// reads and writes).
bool copyFile(const std::string& source, const std::string& target) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  ::fstat(in, &st);
  int out =
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  for (off_t left = st.st_size; left > 0;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr,
                                  static_cast<size_t>(left), 0);
    if (n <= 0) {
      ok = false;
      break;
    }
    left -= n;
  }
  ::close(in);
  ::close(out);
  return ok;
}

// Copies every file of the corpus into a fresh folder and hashes it.
void copyAndHashAll(benchmark::State& state, const Corpus& c) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = scratch().Dir() + "/copies";
    fs::remove_all(dir);
    fs::create_directories(dir);
    state.ResumeTiming();
    int i = 0;
    for (const std::string& file : c.files) {
      std::string target = dir + "/" + std::to_string(i++);
      auto hash = contenthash::HashFile(kCtx, file);
      if (!copyFile(file, target) || !hash) {
        state.SkipWithError("copy or hash failed");
        break;
      }
      benchmark::DoNotOptimize(hash);
    }
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  report(state, c);
}

void BM_IngestSmallFiles(benchmark::State& state) {
  ingestAll(state, smallFiles());
}
void BM_CopyHashSmallFiles(benchmark::State& state) {
  copyAndHashAll(state, smallFiles());
}
void BM_IngestLargeFiles(benchmark::State& state) {
  ingestAll(state, largeFiles());
}
void BM_CopyHashLargeFiles(benchmark::State& state) {
  copyAndHashAll(state, largeFiles());
}

BENCHMARK(BM_IngestSmallFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_CopyHashSmallFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_IngestLargeFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_CopyHashLargeFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
