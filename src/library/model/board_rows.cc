#include "library/model/board_rows.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

const core::Error ErrBoardChanged = core::Error::Sentinel("stale board");

namespace {

constexpr std::string_view kBoardColumns =
    "id, name, created_at, updated_at, bg, viewport_x, viewport_y, zoom, "
    "cover_cache, pinned_at, position, opened_at";

constexpr std::string_view kNodeColumns =
    "id, kind, item_id, parent_id, x, y, w, h, rotation, z, locked, hidden, "
    "props";

// A time column where 0 or less means none.
core::Time positiveMS(const sqlitedb::Row& row, int col) {
  int64_t ms = row.Int(col);
  return ms > 0 ? core::FromUnixMilli(ms) : core::Time{};
}

int64_t msOrZero(core::Time t) {
  return t == core::Time{} ? 0 : core::UnixMilli(t);
}

// A boards row of kBoardColumns, then the node count.
Board scanBoard(const sqlitedb::Row& row) {
  Board b;
  b.ID = row.Text(0);
  b.Name = CleanName(row.Text(1), kNameLimit);
  b.CreatedAt = sqlitedb::FromMS(row.Get(2));
  b.UpdatedAt = sqlitedb::FromMS(row.Get(3));
  b.Bg = row.Text(4);
  b.ViewX = row.Float(5);
  b.ViewY = row.Float(6);
  b.Zoom = row.Float(7);
  b.CoverCache = row.Text(8);
  b.PinnedAt = positiveMS(row, 9);
  b.Position = row.Int(10);
  b.OpenedAt = positiveMS(row, 11);
  b.Nodes = row.Int(12);
  return b;
}

BoardNode scanNode(const sqlitedb::Row& row) {
  BoardNode n;
  n.ID = row.Text(0);
  n.Kind = row.Text(1);
  n.ItemID = row.Text(2);
  n.ParentID = row.Text(3);
  n.X = row.Float(4);
  n.Y = row.Float(5);
  n.W = row.Float(6);
  n.H = row.Float(7);
  n.Rotation = row.Float(8);
  n.Z = row.Int(9);
  n.Locked = row.Int(10) != 0;
  n.Hidden = row.Int(11) != 0;
  n.Props = row.Text(12);
  if (n.Props == "{}") n.Props.clear();
  return n;
}

std::string selectBoards() {
  return core::Sprintf(
      "SELECT %s, (SELECT count(*) FROM board_nodes n WHERE n.board_id = "
      "boards.id) FROM boards",
      kBoardColumns);
}

}  // namespace

RowQuery QueryOn(sqlitedb::Conn& conn, const core::Context& ctx) {
  return [&conn, &ctx](std::string_view sql, const sqlitedb::Args& args,
                       const sqlitedb::RowFn& fn) {
    return conn.QueryEach(ctx, sql, args, fn);
  };
}

RowQuery QueryOn(sqlitedb::Tx& tx) {
  return [&tx](std::string_view sql, const sqlitedb::Args& args,
               const sqlitedb::RowFn& fn) { return tx.QueryEach(sql, args, fn); };
}

core::Result<Board> BoardOn(const RowQuery& query, std::string_view id) {
  std::optional<Board> found;
  auto r = query(selectBoards() + " WHERE id = ?", {sqlitedb::Value(id)},
                 [&](const sqlitedb::Row& row) -> core::Result<void> {
                   found = scanBoard(row);
                   return {};
                 });
  const std::string label = core::Sprintf("board %s", id);
  if (!r) return core::Fail(sqlitedb::Wrap(label, r.error()));
  if (!found) {
    return core::Fail(core::Errorf("%s: %w", label, core::ErrNotFound));
  }
  return std::move(*found);
}

core::Result<std::vector<Board>> BoardsOn(const RowQuery& query) {
  std::vector<Board> out;
  auto r = query(selectBoards() +
                     " ORDER BY pinned_at DESC, updated_at DESC, id ASC",
                 {}, [&](const sqlitedb::Row& row) -> core::Result<void> {
                   out.push_back(scanBoard(row));
                   return {};
                 });
  if (!r) return core::Fail(sqlitedb::Wrap("boards", r.error()));
  return out;
}

core::Result<std::vector<BoardNode>> BoardNodesOn(const RowQuery& query,
                                                  std::string_view board_id) {
  std::vector<BoardNode> out;
  auto r = query(core::Sprintf("SELECT %s FROM board_nodes WHERE board_id = ? "
                               "ORDER BY z, id",
                               kNodeColumns),
                 {sqlitedb::Value(board_id)},
                 [&](const sqlitedb::Row& row) -> core::Result<void> {
                   out.push_back(scanNode(row));
                   return {};
                 });
  if (!r) return core::Fail(sqlitedb::Wrap("board nodes", r.error()));
  return out;
}

core::Result<void> ValidNode(const BoardNode& node) {
  if (std::find(kNodeKinds.begin(), kNodeKinds.end(), node.Kind) ==
      kNodeKinds.end()) {
    return core::Fail(core::Errorf("board node: kind %q: %w", node.Kind,
                                   core::ErrInvalidRequest));
  }
  for (double v : {node.X, node.Y, node.W, node.H, node.Rotation}) {
    if (!std::isfinite(v)) {
      return core::Fail(core::Errorf("board node %s: not a number: %w",
                                     node.ID, core::ErrInvalidRequest));
    }
  }
  if (node.W < 0 || node.H < 0) {
    return core::Fail(core::Errorf("board node %s: negative size: %w", node.ID,
                                   core::ErrInvalidRequest));
  }
  if (node.Kind == kNodeItem && node.ItemID.empty()) {
    return core::Fail(
        core::Errorf("board node %s: an item node without its item: %w",
                     node.ID, core::ErrInvalidRequest));
  }
  return {};
}

sqlitedb::Statement InsertBoard(const Board& board) {
  return {core::Sprintf("INSERT INTO boards (%s) VALUES "
                        "(?,?,?,?,?,?,?,?,?,?,?,?)",
                        kBoardColumns),
          {sqlitedb::Value(board.ID),
           sqlitedb::Value(cleanNameLogged("board", board.Name, kNameLimit)),
           sqlitedb::MS(board.CreatedAt), sqlitedb::MS(board.UpdatedAt),
           sqlitedb::Value(board.Bg), board.ViewX, board.ViewY, board.Zoom,
           sqlitedb::Value(board.CoverCache), msOrZero(board.PinnedAt),
           board.Position, msOrZero(board.OpenedAt)}};
}

sqlitedb::Statement InsertNode(std::string_view board_id,
                               const BoardNode& node) {
  std::string props = node.Props;
  if (props.empty() || !nlohmann::json::accept(props)) props = "{}";
  // Made once: a board's nodes are inserted by the thousand.
  static const std::string sql =
      core::Sprintf("INSERT INTO board_nodes (%s, board_id) VALUES "
                    "(?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                    kNodeColumns);
  return {sql,
          {sqlitedb::Value(node.ID), sqlitedb::Value(node.Kind),
           sqlitedb::Nullable(node.ItemID), sqlitedb::Nullable(node.ParentID),
           node.X, node.Y, node.W, node.H, node.Rotation, node.Z,
           node.Locked ? 1 : 0, node.Hidden ? 1 : 0, sqlitedb::Value(props),
           sqlitedb::Value(board_id)}};
}

std::string BoardItemName(const BoardNode& node) {
  if (node.Props.empty()) return "";
  auto doc = core::ParseJSON(node.Props);
  if (!doc || !doc->is_object()) return "";
  auto it = doc->find("name");
  if (it == doc->end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace lumbra::library
