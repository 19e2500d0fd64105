// A board of 10,000 mixed nodes: storing the whole list with its sidecar
// (SetBoardNodes), reading it back (BoardNodes) and one edit of one node
// (EditBoard), beside their peers: the same rows written through the bare
// SQLite C API (one prepared statement, one transaction), read back the same
// way, and the sidecar document dumped by bare nlohmann.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/context.h"
#include "library/boards/board_edit.h"
#include "library/boards/board_store.h"
#include "library/library.h"
#include "library/model/board.h"
#include "scratch.h"

namespace {

using namespace lumbra;
using library::BoardNode;

const core::Context kCtx = core::Context::Background();
constexpr int kNodes = 10000;

lumbra::bench::Scratch& scratch() {
  static lumbra::bench::Scratch s("boards");
  return s;
}

// kNodes nodes of every kind, items and notes the most, with props.
std::vector<BoardNode> mixedNodes() {
  std::vector<BoardNode> out;
  out.reserve(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    BoardNode n;
    n.ID = "N" + std::to_string(100000 + i);
    n.Kind = std::string(library::kNodeKinds[i % 9 < 3 ? 0 : i % 9]);
    n.X = (i % 100) * 240.5;
    n.Y = (i / 100) * 180.25;
    n.W = 200;
    n.H = 150;
    n.Rotation = i % 7 == 0 ? 15 : 0;
    if (n.Kind == "item") {
      n.ItemID = "I" + std::to_string(i);
      n.Props = R"({"name":"picture )" + std::to_string(i) + R"(.jpg"})";
    } else if (n.Kind == "line") {
      n.Props = R"({"from":{"node":"N)" + std::to_string(100000 + i - 1) +
                R"(","side":"right"},"ends":[0,0,1,1],"arrow":"end"})";
    } else {
      n.Props = R"({"text":"a note of some words","color":"#ffd84d"})";
    }
    out.push_back(std::move(n));
  }
  return out;
}

struct Fixture {
  std::shared_ptr<library::Library> lib;
  std::string board;
  std::vector<BoardNode> nodes = mixedNodes();
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture f;
    auto lib = library::Create(kCtx, scratch().Dir() + "/B.lumbralib", "B", {});
    if (!lib) std::abort();
    f.lib = *lib;
    auto b = library::CreateBoard(*f.lib, kCtx, "Plan", f.nodes);
    if (!b) std::abort();
    f.board = b->ID;
    return f;
  }();
  return f;
}

void BM_SetBoardNodes(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto r = library::SetBoardNodes(*f.lib, kCtx, f.board, f.nodes);
    if (!r) state.SkipWithError(r.error().Message().c_str());
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_SetBoardNodes)->Unit(benchmark::kMillisecond);

void BM_BoardNodes(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto r = library::BoardNodes(*f.lib, kCtx, f.board);
    if (!r || r->size() != kNodes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_BoardNodes)->Unit(benchmark::kMillisecond);

void BM_EditBoardOneNode(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto r = library::EditBoard(
        *f.lib, kCtx, f.board, "agent", "move",
        [](const library::Board&, std::vector<BoardNode>& nodes)
            -> core::Result<library::BoardEdit> {
          nodes[kNodes / 2].X += 1;
          return library::BoardEdit{.Nodes = nodes};
        });
    if (!r) state.SkipWithError(r.error().Message().c_str());
  }
}
BENCHMARK(BM_EditBoardOneNode)->Unit(benchmark::kMillisecond);

// The peers: the same rows through the bare C API.
sqlite3* bareDB() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    if (sqlite3_open((scratch().Dir() + "/bare.db").c_str(), &d) != SQLITE_OK) {
      std::abort();
    }
    sqlite3_exec(d,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE board_nodes (id TEXT NOT NULL PRIMARY KEY, "
                 "board_id TEXT NOT NULL, kind TEXT NOT NULL, item_id TEXT, "
                 "parent_id TEXT, x REAL NOT NULL DEFAULT 0, y REAL NOT NULL "
                 "DEFAULT 0, w REAL NOT NULL DEFAULT 0, h REAL NOT NULL DEFAULT "
                 "0, rotation REAL NOT NULL DEFAULT 0, z INTEGER NOT NULL "
                 "DEFAULT 0, locked INTEGER NOT NULL DEFAULT 0, hidden INTEGER "
                 "NOT NULL DEFAULT 0, props TEXT NOT NULL DEFAULT '{}');"
                 "CREATE INDEX board_nodes_board ON board_nodes (board_id, z);",
                 nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

void bareWrite(sqlite3* db, const std::vector<BoardNode>& nodes) {
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "DELETE FROM board_nodes WHERE board_id = 'B'", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO board_nodes (id, board_id, kind, item_id, "
                     "parent_id, x, y, w, h, rotation, z, locked, hidden, "
                     "props) VALUES (?,'B',?,?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &st, nullptr);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const BoardNode& n = nodes[i];
    sqlite3_bind_text(st, 1, n.ID.data(), n.ID.size(), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, n.Kind.data(), n.Kind.size(), SQLITE_STATIC);
    if (n.ItemID.empty()) {
      sqlite3_bind_null(st, 3);
    } else {
      sqlite3_bind_text(st, 3, n.ItemID.data(), n.ItemID.size(), SQLITE_STATIC);
    }
    sqlite3_bind_null(st, 4);
    sqlite3_bind_double(st, 5, n.X);
    sqlite3_bind_double(st, 6, n.Y);
    sqlite3_bind_double(st, 7, n.W);
    sqlite3_bind_double(st, 8, n.H);
    sqlite3_bind_double(st, 9, n.Rotation);
    sqlite3_bind_int64(st, 10, static_cast<int64_t>(i));
    sqlite3_bind_int(st, 11, n.Locked);
    sqlite3_bind_int(st, 12, n.Hidden);
    sqlite3_bind_text(st, 13, n.Props.data(), n.Props.size(), SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_BareSQLiteWrite(benchmark::State& state) {
  sqlite3* db = bareDB();
  const std::vector<BoardNode>& nodes = fixture().nodes;
  for (auto _ : state) bareWrite(db, nodes);
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_BareSQLiteWrite)->Unit(benchmark::kMillisecond);

std::string text(sqlite3_stmt* st, int col) {
  const unsigned char* p = sqlite3_column_text(st, col);
  return p ? std::string(reinterpret_cast<const char*>(p),
                         sqlite3_column_bytes(st, col))
           : std::string();
}

void BM_BareSQLiteRead(benchmark::State& state) {
  sqlite3* db = bareDB();
  bareWrite(db, fixture().nodes);
  for (auto _ : state) {
    std::vector<BoardNode> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, kind, item_id, parent_id, x, y, w, h, "
                       "rotation, z, locked, hidden, props FROM board_nodes "
                       "WHERE board_id = 'B' ORDER BY z, id",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      BoardNode n;
      n.ID = text(st, 0);
      n.Kind = text(st, 1);
      n.ItemID = text(st, 2);
      n.ParentID = text(st, 3);
      n.X = sqlite3_column_double(st, 4);
      n.Y = sqlite3_column_double(st, 5);
      n.W = sqlite3_column_double(st, 6);
      n.H = sqlite3_column_double(st, 7);
      n.Rotation = sqlite3_column_double(st, 8);
      n.Z = sqlite3_column_int64(st, 9);
      n.Locked = sqlite3_column_int(st, 10) != 0;
      n.Hidden = sqlite3_column_int(st, 11) != 0;
      n.Props = text(st, 12);
      out.push_back(std::move(n));
    }
    sqlite3_finalize(st);
    if (out.size() != kNodes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_BareSQLiteRead)->Unit(benchmark::kMillisecond);

void BM_BareNlohmannDump(benchmark::State& state) {
  const std::vector<BoardNode>& nodes = fixture().nodes;
  for (auto _ : state) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (size_t i = 0; i < nodes.size(); ++i) {
      const BoardNode& n = nodes[i];
      nlohmann::ordered_json o;
      o["id"] = n.ID;
      o["kind"] = n.Kind;
      if (!n.ItemID.empty()) o["itemId"] = n.ItemID;
      o["x"] = n.X;
      o["y"] = n.Y;
      o["w"] = n.W;
      o["h"] = n.H;
      if (n.Rotation != 0) o["rotation"] = n.Rotation;
      o["z"] = i;
      o["props"] = nlohmann::ordered_json::parse(n.Props);
      list.push_back(std::move(o));
    }
    nlohmann::ordered_json doc;
    doc["version"] = 1;
    doc["board"] = {{"id", "B"}, {"name", "Plan"}};
    doc["nodes"] = std::move(list);
    std::string out = doc.dump(2) + "\n";
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_BareNlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace
