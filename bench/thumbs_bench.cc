// The thumbnail generator over varied pictures (JPEG, PNG, WebP, HEIC, GIF and
// TIFF from 0.3 to 24 megapixels, aspect within 4:3 so that every thumbnail's
// longer side is 512), beside `vipsthumbnail -s 512` writing JPEG at quality
// 75 on the same files. The two run one file at a time, in turn, in one run;
// the counters give milliseconds per item for each and their ratio.
//
// The pictures are made when the benchmark starts, in a temporary folder
// removed at the end. LUMBRA_THUMBS_BENCH_FILES sets their number (500).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <vips/vips.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "childproc/run.h"
#include "core/context.h"
#include "safeimage/vips_start.h"
#include "thumbs/generator.h"

namespace {

using namespace lumbra;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kFormats[] = {".jpg", ".png", ".webp",
                                    ".heic", ".gif", ".tif"};
// The savers' options: the fastest encoding, so that making the files does
// not take longer than the benchmark.
constexpr const char* kSaveOptions[] = {"[Q=90]", "[compression=1]",
                                        "[effort=0]", "[effort=0]",
                                        "[effort=1]", ""};
// Width : height ratios, all within 4:3 either way.
constexpr double kAspects[] = {4.0 / 3, 1.0, 3.0 / 4,
                               1.25, 0.8, 16.0 / 15};

struct Set {
  std::string dir;
  std::vector<std::string> files;
  double megapixels = 0;
  ~Set() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// A photograph-like picture: gradients and noise, 3 bands of 8 bits.
VipsImage* Picture(int w, int h, int seed) {
  VipsImage* xy = nullptr;
  if (vips_xyz(&xy, w, h, nullptr) != 0) return nullptr;
  VipsImage* bands[2] = {nullptr, nullptr};
  vips_extract_band(xy, &bands[0], 0, nullptr);
  vips_extract_band(xy, &bands[1], 1, nullptr);
  VipsImage *r = nullptr, *g = nullptr, *b = nullptr, *noise = nullptr;
  vips_linear1(bands[0], &r, 255.0 / w, seed % 60, nullptr);
  vips_linear1(bands[1], &g, 255.0 / h, (seed * 7) % 60, nullptr);
  vips_gaussnoise(&noise, w, h, "mean", 110.0, "sigma", 30.0, "seed", seed,
                  nullptr);
  VipsImage* rgb[3] = {r, g, noise};
  VipsImage *joined = nullptr, *out = nullptr;
  vips_bandjoin(rgb, &joined, 3, nullptr);
  vips_cast_uchar(joined, &out, nullptr);
  for (VipsImage* im : {xy, bands[0], bands[1], r, g, noise, joined}) {
    if (im != nullptr) g_object_unref(im);
  }
  if (out != nullptr) out->Type = VIPS_INTERPRETATION_sRGB;
  return out;
}

Set& Files() {
  // Destroyed at exit, which removes the folder.
  static std::unique_ptr<Set> set([] {
    auto* s = new Set;
    (void)safeimage::StartVips();
    int count = 500;
    if (const char* n = ::getenv("LUMBRA_THUMBS_BENCH_FILES")) {
      count = std::max(6, std::atoi(n));
    }
    std::string pattern =
        (fs::temp_directory_path() / "thumbs-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return s;
    s->dir = pattern;
    fs::create_directories(s->dir + "/in");
    for (int i = 0; i < count; ++i) {
      // Sizes spread evenly on a log scale from 0.3 to 24 megapixels.
      const double mp =
          0.3 * std::pow(24 / 0.3, static_cast<double>((i * 37) % count) /
                                       std::max(1, count - 1));
      const double aspect = kAspects[(i / 6) % 6];
      const int w = static_cast<int>(std::sqrt(mp * 1e6 * aspect));
      const int h = static_cast<int>(w / aspect);
      VipsImage* pic = Picture(w, h, i + 1);
      if (pic == nullptr) continue;
      const std::string path =
          s->dir + "/in/p" + std::to_string(i) + kFormats[i % 6];
      const std::string target = path + kSaveOptions[i % 6];
      if (vips_image_write_to_file(pic, target.c_str(), nullptr) == 0) {
        s->files.push_back(path);
        s->megapixels += static_cast<double>(w) * h / 1e6;
      } else {
        vips_error_clear();
      }
      g_object_unref(pic);
    }
    return s;
  }());
  return *set;
}

void BM_GeneratorBesideVipsthumbnail(benchmark::State& state) {
  Set& set = Files();
  if (set.files.empty()) {
    state.SkipWithError("no pictures");
    return;
  }
  auto vt = childproc::LookPath("vipsthumbnail");
  thumbs::Options o;
  o.Size = 512;
  o.Quality = 0.75;
  thumbs::Generator gen(o);
  const core::Context ctx = core::Context::Background();
  const std::string out = set.dir + "/out";
  fs::create_directories(out + "/gen");
  fs::create_directories(out + "/vips");
  double gen_s = 0, vips_s = 0;
  int64_t items = 0, failed = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < set.files.size(); ++i) {
      const std::string& file = set.files[i];
      auto t0 = Clock::now();
      auto made =
          gen.Thumbnail(ctx, file, "image", out + "/gen/" + std::to_string(i));
      auto t1 = Clock::now();
      if (!made || made->State != "ready") ++failed;
      benchmark::DoNotOptimize(made);
      gen_s += std::chrono::duration<double>(t1 - t0).count();
      if (vt) {
        childproc::Command cmd;
        cmd.path = *vt;
        cmd.args = {"-s", "512", "-o", out + "/vips/%s.jpg[Q=75]", file};
        auto t2 = Clock::now();
        if (!childproc::Run(ctx, cmd, nullptr)) ++failed;
        vips_s += std::chrono::duration<double>(Clock::now() - t2).count();
      }
      ++items;
    }
  }
  state.SetItemsProcessed(items);
  state.counters["files"] = static_cast<double>(set.files.size());
  state.counters["mean_MP"] = set.megapixels / set.files.size();
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["gen_ms_per_item"] = gen_s * 1000 / items;
  if (vt) {
    state.counters["vips_ms_per_item"] = vips_s * 1000 / items;
    state.counters["ratio"] = gen_s / vips_s;
  }
}
BENCHMARK(BM_GeneratorBesideVipsthumbnail)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
