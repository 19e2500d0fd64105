// The media prober on small videos beside a bare ffprobe run on the same
// files: the prober spends one ffprobe child per file plus the reading of its
// answer into a record, so its time a file should stay within a tenth of the
// bare run's.
//
// 200 clips (MP4, MOV, MKV and WebM, 50 of each, of varied sizes and
// lengths, with sound) are made at start with ffmpeg's generated sources.
// BM_ProberBesideFFprobe probes every clip both ways in turn, so both see the
// same machine load, and reports ms a file of each and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "childproc/run.h"
#include "core/context.h"
#include "core/format.h"
#include "ffmpeg/inspect.h"
#include "ffmpeg/tool.h"
#include "media/prober.h"
#include "scratch.h"

namespace lumbra::bench {
namespace {

constexpr char kFFmpeg[] = "/usr/bin/ffmpeg";
constexpr int kClips = 200;

const core::Context kCtx = core::Context::Background();

struct Kind {
  const char* ext;
  std::vector<std::string> codecs;
};

// The ffmpeg arguments that make clip i of the given kind at path.
std::vector<std::string> ClipArgs(int i, const Kind& kind,
                                  const std::string& path) {
  int w = 64 + 16 * (i % 5);
  int h = 48 + 16 * (i % 3);
  std::string seconds = core::Sprintf("%d.%d", 1 + i % 2, i % 10);
  std::vector<std::string> args = {
      "-hide_banner", "-nostdin", "-y", "-loglevel", "error",
      "-f", "lavfi", "-i",
      core::Sprintf("testsrc=size=%dx%d:rate=15:duration=%s", w, h, seconds),
      "-f", "lavfi", "-i",
      core::Sprintf("sine=frequency=%d:duration=%s", 220 + 10 * i, seconds),
      "-threads", "1"};
  args.insert(args.end(), kind.codecs.begin(), kind.codecs.end());
  args.push_back("file:" + path);
  return args;
}

// The clips, made once; the program stops when one cannot be made.
const std::vector<std::string>& Clips() {
  static Scratch scratch("prober");
  static const std::vector<std::string> clips = [] {
    const Kind kinds[] = {
        {"mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                 "yuv420p", "-c:a", "aac"}},
        {"mov", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                 "yuv420p", "-c:a", "aac"}},
        {"mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "flac"}},
        {"webm", {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8",
                  "-c:a", "libopus"}},
    };
    std::vector<std::string> paths(kClips);
    std::vector<std::string> failures(kClips);
    auto make = [&](int first) {
      for (int i = first; i < kClips; i += 2) {
        const Kind& kind = kinds[i % 4];
        paths[i] = scratch.Dir() + core::Sprintf("/clip%03d.%s", i, kind.ext);
        childproc::Command cmd;
        cmd.path = kFFmpeg;
        cmd.args = ClipArgs(i, kind, paths[i]);
        childproc::Output out;
        if (auto r = childproc::Run(kCtx, cmd, &out); !r) {
          failures[i] = r.error().Message() + ": " + out.stderr_tail;
        }
      }
    };
    {
      std::jthread other(make, 1);
      make(0);
    }
    for (int i = 0; i < kClips; ++i) {
      if (!failures[i].empty()) {
        std::fprintf(stderr, "making %s: %s\n", paths[i].c_str(),
                     failures[i].c_str());
        std::exit(1);
      }
    }
    return paths;
  }();
  return clips;
}

const media::Prober& SystemProber() {
  static const media::Prober prober = [] {
    auto tool = ffmpeg::Inspect(kCtx, kFFmpeg);
    if (!tool || (*tool)->FFprobe.empty()) {
      std::fprintf(stderr, "no ffmpeg with ffprobe at %s\n", kFFmpeg);
      std::exit(1);
    }
    media::Prober p;
    std::shared_ptr<const ffmpeg::Tool> shared = *tool;
    p.Tool = [shared](const core::Context&) {
      return core::Result<std::shared_ptr<const ffmpeg::Tool>>(shared);
    };
    return p;
  }();
  return prober;
}

// One bare ffprobe run on the file, its answer collected.
bool BareFFprobe(const std::string& ffprobe, const std::string& path) {
  childproc::Command cmd;
  cmd.path = ffprobe;
  cmd.args = {"-v", "error", "-print_format", "json", "-show_format",
              "-show_streams", path};
  cmd.stdout_limit = 16 << 20;
  childproc::Output out;
  return childproc::Run(kCtx, cmd, &out).has_value() &&
         !out.stdout_data.empty();
}

bool ProbeOne(const std::string& path) {
  media::Probed got = SystemProber().Probe(kCtx, path, "video");
  return !got.Err && got.Meta.Video.has_value();
}

void BM_Prober(benchmark::State& state) {
  const auto& clips = Clips();
  SystemProber();
  for (auto _ : state) {
    for (const std::string& c : clips) {
      if (!ProbeOne(c)) state.SkipWithError(("probe of " + c).c_str());
    }
  }
  state.SetItemsProcessed(state.iterations() * kClips);
}
BENCHMARK(BM_Prober)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FFprobe(benchmark::State& state) {
  const auto& clips = Clips();
  std::string ffprobe = (*ffmpeg::Inspect(kCtx, kFFmpeg))->FFprobe;
  for (auto _ : state) {
    for (const std::string& c : clips) {
      if (!BareFFprobe(ffprobe, c)) state.SkipWithError(("ffprobe " + c).c_str());
    }
  }
  state.SetItemsProcessed(state.iterations() * kClips);
}
BENCHMARK(BM_FFprobe)->Unit(benchmark::kMillisecond)->Iterations(2);

// Both ways on each file in turn; the counters are ms a file and the ratio.
void BM_ProberBesideFFprobe(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto& clips = Clips();
  SystemProber();
  std::string ffprobe = (*ffmpeg::Inspect(kCtx, kFFmpeg))->FFprobe;
  Clock::duration prober{}, bare{};
  int64_t files = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < clips.size(); ++i) {
      // Alternate which goes first, so neither always meets a warm cache.
      bool prober_first = i % 2 == 0;
      for (int turn = 0; turn < 2; ++turn) {
        auto start = Clock::now();
        if ((turn == 0) == prober_first) {
          if (!ProbeOne(clips[i])) state.SkipWithError("probe failed");
          prober += Clock::now() - start;
        } else {
          if (!BareFFprobe(ffprobe, clips[i])) state.SkipWithError("ffprobe failed");
          bare += Clock::now() - start;
        }
      }
      ++files;
    }
  }
  auto ms = [files](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() /
           static_cast<double>(files);
  };
  state.counters["prober_ms_per_file"] = ms(prober);
  state.counters["ffprobe_ms_per_file"] = ms(bare);
  state.counters["ratio"] = ms(bare) > 0 ? ms(prober) / ms(bare) : 0;
}
BENCHMARK(BM_ProberBesideFFprobe)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace lumbra::bench
