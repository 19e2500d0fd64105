// Brings files into a fresh library: 5,000 small files (4 KiB each) and
// 4 large ones (256 MiB each), files and megabytes per second, one file at a
// time (Ingest) and all at once (IngestMany). Beside them, the same files
// through a plain copy and a SHA-256 of the source done in this process, as
// `cp` followed by `sha256sum` would, and through a durable copy that
// flushes each file and its folder before the next (what a reported-added
// promise costs done naively): the peers an ingest (hash, copy, row,
// sidecar) stands against.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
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
  // The corpus's own writes are not left for a measured flush to pay.
  ::sync();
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

// Ingests the corpus into a fresh library per iteration: file by file, or
// in one IngestMany.
void ingestAll(benchmark::State& state, const Corpus& c, bool many) {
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
    ::sync();  // nothing of the set-up is flushed in the measured time
    state.ResumeTiming();
    if (many) {
      for (const auto& r : library::IngestMany(**lib, kCtx, c.files, {})) {
        if (!r) {
          state.SkipWithError(r.error().Message().c_str());
          break;
        }
      }
    } else {
      for (const std::string& file : c.files) {
        auto r = library::Ingest(**lib, kCtx, file, {});
        if (!r) {
          state.SkipWithError(r.error().Message().c_str());
          break;
        }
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
bool copyFile(const std::string& source, const std::string& target,
              bool sync) {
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
  if (ok && sync) ok = ::fsync(out) == 0;
  ::close(in);
  ::close(out);
  return ok;
}

// Copies every file of the corpus into a fresh folder and hashes it; with
// `durable`, flushes each copy and the folder before the next file.
void copyAndHashAll(benchmark::State& state, const Corpus& c, bool durable) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = scratch().Dir() + "/copies";
    fs::remove_all(dir);
    fs::create_directories(dir);
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::sync();
    state.ResumeTiming();
    int i = 0;
    for (const std::string& file : c.files) {
      std::string target = dir + "/" + std::to_string(i++);
      auto hash = contenthash::HashFile(kCtx, file);
      if (!copyFile(file, target, durable) || !hash) {
        state.SkipWithError("copy or hash failed");
        break;
      }
      if (durable) ::fsync(dir_fd);
      benchmark::DoNotOptimize(hash);
    }
    state.PauseTiming();
    ::close(dir_fd);
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  report(state, c);
}

void BM_IngestSmallFiles(benchmark::State& state) {
  ingestAll(state, smallFiles(), false);
}
void BM_IngestManySmallFiles(benchmark::State& state) {
  ingestAll(state, smallFiles(), true);
}
void BM_CopyHashSmallFiles(benchmark::State& state) {
  copyAndHashAll(state, smallFiles(), false);
}
void BM_DurableCopySmallFiles(benchmark::State& state) {
  copyAndHashAll(state, smallFiles(), true);
}
void BM_IngestLargeFiles(benchmark::State& state) {
  ingestAll(state, largeFiles(), false);
}
void BM_IngestManyLargeFiles(benchmark::State& state) {
  ingestAll(state, largeFiles(), true);
}
void BM_CopyHashLargeFiles(benchmark::State& state) {
  copyAndHashAll(state, largeFiles(), false);
}
void BM_DurableCopyLargeFiles(benchmark::State& state) {
  copyAndHashAll(state, largeFiles(), true);
}

const bool kRegistered = [] {
  const std::pair<const char*, void (*)(benchmark::State&)> kAll[] = {
      {"BM_IngestSmallFiles", BM_IngestSmallFiles},
      {"BM_IngestManySmallFiles", BM_IngestManySmallFiles},
      {"BM_CopyHashSmallFiles", BM_CopyHashSmallFiles},
      {"BM_DurableCopySmallFiles", BM_DurableCopySmallFiles},
      {"BM_IngestLargeFiles", BM_IngestLargeFiles},
      {"BM_IngestManyLargeFiles", BM_IngestManyLargeFiles},
      {"BM_CopyHashLargeFiles", BM_CopyHashLargeFiles},
      {"BM_DurableCopyLargeFiles", BM_DurableCopyLargeFiles},
  };
  for (const auto& [name, fn] : kAll) {
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(2);
  }
  return true;
}();

}  // namespace
