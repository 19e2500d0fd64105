// The board model over a board of 10,000 mixed nodes (items, notes, texts,
// shapes, stickers, ink strokes, frames, 100 groups of 5 and 1,500 lines
// bound between them): a hit test over a node and over empty canvas (which
// tries every node), Tidy (routes every line and fits every group) and Route.
// Beside them, the floor of routing: each line's props parsed and written
// again by bare nlohmann, with no geometry.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boards/boxes.h"
#include "boards/edits.h"
#include "boards/ink.h"
#include "boards/lines.h"
#include "boards/props.h"
#include "library/model/board.h"

namespace {

using namespace lumbra;
using boards::Nodes;
using library::BoardNode;

constexpr int kNodes = 10000;
constexpr int kGroups = 100;
constexpr int kMembers = 5;
constexpr int kLines = 1500;
constexpr double kCell = 60;  // nodes stand on a grid of 100 by 100 cells

std::string ID(const char* prefix, int i) { return prefix + std::to_string(i); }

// A small deterministic generator, so that every run sees the same board.
struct Rand {
  uint64_t s = 0x9e3779b97f4a7c15;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

Nodes MakeBoard() {
  Nodes nodes;
  nodes.reserve(kNodes);
  Rand rnd;
  int cell = 0;
  auto place = [&](BoardNode n) {
    n.X = (cell % 100) * kCell;
    n.Y = (cell / 100) * kCell;
    ++cell;
    nodes.push_back(std::move(n));
  };
  std::vector<std::string> bindable;
  for (int f = 0; f < 20; ++f) {
    nodes.push_back({.ID = ID("frame", f), .Kind = "frame", .X = (f % 5) * 1200.0,
                     .Y = (f / 5) * 1500.0, .W = 1100, .H = 1400,
                     .Props = boards::Props{.Name = "Frame", .Seq = double(f)}.Raw()});
  }
  for (int g = 0; g < kGroups; ++g) {
    std::string gid = ID("group", g);
    nodes.push_back({.ID = gid, .Kind = "group"});
    for (int m = 0; m < kMembers; ++m) {
      BoardNode n{.ID = ID("member", g * kMembers + m), .Kind = m % 2 ? "shape" : "note",
                  .ParentID = gid, .W = 50, .H = 40,
                  .Props = boards::Props{.Text = "member", .Shape = "ellipse"}.Raw()};
      bindable.push_back(n.ID);
      place(std::move(n));
    }
  }
  const std::vector<boards::Point> ink = {{0, 0, 2}, {5, 3, 2.1}, {10, 8, 2.2}, {15, 10, 2},
                                          {20, 15, 1.9}, {25, 14, 2}, {30, 20, 2.3}};
  const char* kinds[] = {"item", "note", "text", "shape", "sticker", "stroke"};
  int rest = kNodes - static_cast<int>(nodes.size()) - kLines;
  for (int i = 0; i < rest; ++i) {
    const char* kind = kinds[i % 6];
    BoardNode n{.ID = ID("n", i), .Kind = kind, .W = 50, .H = 40,
                .Rotation = i % 7 == 0 ? 15.0 : 0.0};
    boards::Props p;
    if (n.Kind == "item") {
      n.ItemID = ID("item", i);
      p.Name = "Photo.jpg";
    } else if (n.Kind == "stroke") {
      p.Pts = boards::EncodePoints(ink);
      p.BW = 32;
      p.BH = 22;
      p.Tool = "marker";
    } else if (n.Kind == "sticker") {
      p.Emoji = "*";
    } else {
      p.Text = "Some words";
      p.Shape = "rect";
    }
    n.Props = p.Raw();
    if (boards::Bindable(n.Kind)) bindable.push_back(n.ID);
    place(std::move(n));
  }
  for (int l = 0; l < kLines; ++l) {
    boards::Props p{.Width = 2, .Ends = {0, 0, 1, 1}, .Arrow = "end"};
    p.From = boards::End{bindable[rnd.Below(static_cast<int>(bindable.size()))], ""};
    if (l % 3) p.To = boards::End{bindable[rnd.Below(static_cast<int>(bindable.size()))], "left"};
    nodes.push_back({.ID = ID("line", l), .Kind = "line", .X = 0, .Y = 0, .W = 10, .H = 10,
                     .Props = p.Raw()});
  }
  boards::Tidy(nodes);
  return nodes;
}

const Nodes& Board() {
  static const Nodes board = MakeBoard();
  return board;
}

void BM_HitOverNode(benchmark::State& state) {
  const Nodes& nodes = Board();
  int i = 0;
  for (auto _ : state) {
    int c = (i++ * 7919) % 10000;
    auto id = boards::Hit(nodes, (c % 100) * kCell + 20, (c / 100) * kCell + 20, 4);
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_HitOverNode);

void BM_HitEmptyCanvas(benchmark::State& state) {
  const Nodes& nodes = Board();
  for (auto _ : state) {
    auto id = boards::Hit(nodes, -5000, -5000, 4);
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_HitEmptyCanvas);

void BM_Tidy(benchmark::State& state) {
  Nodes nodes = Board();
  for (auto _ : state) {
    boards::Tidy(nodes);
    benchmark::DoNotOptimize(nodes.data());
  }
  state.counters["nodes"] = static_cast<double>(nodes.size());
}
BENCHMARK(BM_Tidy)->Unit(benchmark::kMillisecond);

void BM_Route(benchmark::State& state) {
  Nodes nodes = Board();
  for (auto _ : state) {
    boards::Route(nodes);
    benchmark::DoNotOptimize(nodes.data());
  }
}
BENCHMARK(BM_Route)->Unit(benchmark::kMillisecond);

// The floor of Route: each line's props parsed and dumped by bare nlohmann.
void BM_LinePropsBareJSON(benchmark::State& state) {
  const Nodes& nodes = Board();
  for (auto _ : state) {
    size_t bytes = 0;
    for (const BoardNode& n : nodes) {
      if (n.Kind != library::kNodeLine) continue;
      bytes += nlohmann::ordered_json::parse(n.Props).dump().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_LinePropsBareJSON)->Unit(benchmark::kMillisecond);

}  // namespace
