// PDF export of a large board: 10,000 nodes (lines, shapes and ink strokes in
// equal parts, 20 of them items whose pictures are 1024 by 1024), written by
// WritePDF into memory. Beside it: the same board without its pictures (the
// vector drawing and file layout alone), and the floor of the pictures,
// libvips alone encoding the same 20 pictures as JPEG at quality 90.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "boards/ink.h"
#include "boards/pdf.h"
#include "boards/props.h"
#include "library/model/board.h"
#include "safeimage/vips_start.h"

namespace {

using namespace lumbra;
using boards::Nodes;
using imgfit::RGBA;
using library::BoardNode;

constexpr int kNodes = 10000;
constexpr int kPictures = 20;
constexpr int kSide = 1024;
constexpr double kCell = 60;

std::string ID(const char* prefix, int i) { return prefix + std::to_string(i); }

// A photograph-like picture: smooth gradients with a little noise, opaque.
RGBA MakePicture(int seed) {
  RGBA pic{.Width = kSide, .Height = kSide};
  pic.Pix.resize(static_cast<size_t>(kSide) * kSide * 4);
  uint32_t s = 2463534242u + seed;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      const int noise = static_cast<int>(s & 15) - 8;
      uint8_t* px = &pic.Pix[(static_cast<size_t>(y) * kSide + x) * 4];
      px[0] = static_cast<uint8_t>(std::clamp(128 + 100 * std::sin((x + seed * 37) / 90.0) + noise, 0.0, 255.0));
      px[1] = static_cast<uint8_t>(std::clamp(128 + 100 * std::cos((y + seed * 11) / 70.0) + noise, 0.0, 255.0));
      px[2] = static_cast<uint8_t>(std::clamp((x + y) / 8.0 + noise, 0.0, 255.0));
      px[3] = 255;
    }
  }
  return pic;
}

const std::vector<RGBA>& Pictures() {
  static const std::vector<RGBA> pics = [] {
    std::vector<RGBA> out;
    for (int i = 0; i < kPictures; ++i) out.push_back(MakePicture(i));
    return out;
  }();
  return pics;
}

Nodes MakeBoard() {
  Nodes nodes;
  nodes.reserve(kNodes);
  // 512-unit items ask for exactly their 1024-pixel pictures.
  for (int i = 0; i < kPictures; ++i) {
    nodes.push_back({.ID = ID("item", i), .Kind = "item", .ItemID = ID("it", i),
                     .X = -600.0 - (i % 4) * 520, .Y = (i / 4) * 520.0, .W = 512, .H = 512});
  }
  const std::vector<boards::Point> ink = {{0, 0, 2}, {5, 3, 2.1}, {10, 8, 2.6}, {15, 10, 3},
                                          {20, 15, 1.9}, {25, 14, 2}, {30, 20, 2.3}};
  const char* shapes[] = {"rect", "roundrect", "ellipse", "diamond", "triangle", "star"};
  for (int i = 0; static_cast<int>(nodes.size()) < kNodes; ++i) {
    BoardNode n{.ID = ID("n", i), .X = (i % 100) * kCell, .Y = (i / 100) * kCell, .W = 50,
                .H = 40, .Rotation = i % 7 == 0 ? 15.0 : 0.0};
    boards::Props p;
    switch (i % 3) {
      case 0:
        n.Kind = "line";
        p = {.Color = "#336699", .Width = 2, .Ends = {0, 0, 1, 1}, .Arrow = "end",
             .Dash = i % 5 == 0};
        break;
      case 1:
        n.Kind = "shape";
        p = {.Color = "#222222", .Fill = i % 2 ? "#ffcc00" : "", .Width = 1.5,
             .Opacity = i % 4 == 1 ? 0.6 : 0, .Shape = shapes[(i / 3) % 6], .Radius = 6};
        break;
      default:
        n.Kind = "stroke";
        p = {.Color = "#1c1c1c", .Width = 2, .Tool = i % 8 == 2 ? "highlighter" : "pen",
             .Pts = boards::EncodePoints(ink), .BW = 32, .BH = 22};
        break;
    }
    n.Props = p.Raw();
    nodes.push_back(std::move(n));
  }
  return nodes;
}

// Stand-ins for the board model's outlines and dashes, of about their cost:
// ten points for a star, a dash every 7 units.
boards::ShapeGeometry Geometry() {
  return {
      .Outline =
          [](std::string_view kind, double x, double y, double w, double h) {
            std::vector<boards::Point> pts;
            for (int j = 0; j < 10; ++j) {
              const double a = (36.0 * j - 90) * M_PI / 180, r = j % 2 ? 0.45 : 1;
              pts.push_back({x + w / 2 * (1 + r * std::cos(a)), y + h / 2 * (1 + r * std::sin(a)), 0});
            }
            return pts;
          },
      .Dashes =
          [](double x1, double y1, double x2, double y2, double width) {
            std::vector<std::array<double, 4>> out;
            const double len = std::hypot(x2 - x1, y2 - y1);
            const double dash = std::max(3 * width, 4.0), gap = std::max(2.2 * width, 3.0);
            for (double d = 0; d < len; d += dash + gap) {
              const double e = std::min(d + dash, len);
              out.push_back({x1 + (x2 - x1) * d / len, y1 + (y2 - y1) * d / len,
                             x1 + (x2 - x1) * e / len, y1 + (y2 - y1) * e / len});
            }
            return out;
          },
  };
}

void Export(benchmark::State& state, bool pictures) {
  const Nodes nodes = MakeBoard();
  const boards::ShapeGeometry geometry = Geometry();
  boards::Source source = nullptr;
  if (pictures) {
    // A copy of the picture, as a source hands out a picture of its own.
    source = [pics = &Pictures()](std::string_view id, int) -> core::Result<RGBA> {
      return (*pics)[std::atoi(std::string(id.substr(2)).c_str())];
    };
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto done = boards::WritePDF(
        [&](std::string_view pdf) -> core::Result<void> {
          bytes = pdf.size();
          return {};
        },
        nodes, source, {}, geometry);
    if (!done) state.SkipWithError(done.error().Message().c_str());
  }
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_WritePDF(benchmark::State& state) { Export(state, true); }
BENCHMARK(BM_WritePDF)->Unit(benchmark::kMillisecond);

void BM_WritePDFWithoutPictures(benchmark::State& state) { Export(state, false); }
BENCHMARK(BM_WritePDFWithoutPictures)->Unit(benchmark::kMillisecond);

// The floor of the pictures: their colour planes, made beforehand, encoded
// by libvips at quality 90.
void BM_VipsJpegOnly(benchmark::State& state) {
  if (!safeimage::StartVips()) {
    state.SkipWithError("libvips did not start");
    return;
  }
  std::vector<std::string> planes;
  for (const RGBA& pic : Pictures()) {
    std::string rgb;
    rgb.reserve(static_cast<size_t>(kSide) * kSide * 3);
    for (size_t i = 0; i < pic.Pix.size(); i += 4) rgb.append(reinterpret_cast<const char*>(&pic.Pix[i]), 3);
    planes.push_back(std::move(rgb));
  }
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const std::string& rgb : planes) {
      VipsImage* image =
          vips_image_new_from_memory(rgb.data(), rgb.size(), kSide, kSide, 3, VIPS_FORMAT_UCHAR);
      void* buf = nullptr;
      size_t len = 0;
      if (vips_jpegsave_buffer(image, &buf, &len, "Q", 90, "strip", TRUE, nullptr) != 0) {
        state.SkipWithError("jpegsave failed");
      }
      g_object_unref(image);
      g_free(buf);
      bytes += len;
    }
  }
  state.counters["jpeg_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_VipsJpegOnly)->Unit(benchmark::kMillisecond);

}  // namespace
