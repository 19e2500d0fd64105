#include "library/boards/board_store.h"
#include "library/boards/board_store_internal.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "core/format.h"
#include "core/id.h"
#include "core/json.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/board_rows.h"
#include "library/model/events.h"
#include "library/model/item_reads.h"
#include "library/model/item_row_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "library/model/setlist_internal.h"
#include "library/sidecar/board_json.h"
#include "library/unsync_internal.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

std::string boardNoun(std::string_view id) {
  return core::Sprintf("board %s", id);
}

// Inserts the board and its readied nodes through one change; failures of
// the database are labelled "create board".
core::Result<void> insertBoard(Library& lib, const core::Context& ctx,
                               const Board& board,
                               const std::vector<BoardNode>& nodes) {
  return changeBoard(
      lib, ctx, board.ID, [&](sqlitedb::Tx& tx) -> core::Result<void> {
        const sqlitedb::Statement st = InsertBoard(board);
        if (auto r = tx.Exec(st.sql, st.args); !r) {
          return core::Fail(sqlitedb::Wrap("create board", r.error()));
        }
        if (auto r = replaceNodes(tx, board.ID, nodes); !r) {
          return core::Fail(sqlitedb::Wrap("create board", r.error()));
        }
        return {};
      });
}

// A new board of the name holding the nodes; the other fields of `base`
// (background, viewport) are kept.
core::Result<Board> createBoard(Library& lib, const core::Context& ctx,
                                std::string_view name, Board base,
                                const std::vector<BoardNode>& nodes) {
  std::string clean = cleanNameLogged("board", name, kNameLimit);
  if (clean.empty()) {
    return core::Fail(
        core::Errorf("board: empty name: %w", core::ErrInvalidRequest));
  }
  const core::Time at = changeTime(lib);
  base.ID = core::NewID(at);
  base.Name = std::move(clean);
  base.CreatedAt = base.UpdatedAt = base.OpenedAt = at;
  auto ready = prepareNodes(nodes, at);
  if (!ready) return core::Fail(ready.error());
  if (auto r = insertBoard(lib, ctx, base, *ready); !r) {
    return core::Fail(r.error());
  }
  base.Nodes = static_cast<int64_t>(ready->size());
  return base;
}

}  // namespace

core::Time changeTime(const Library& lib) {
  return core::FromUnixMilli(core::UnixMilli(internal::Now(lib)));
}

core::Result<std::vector<BoardNode>> prepareNodes(
    const std::vector<BoardNode>& nodes, core::Time at) {
  std::vector<BoardNode> out = nodes;
  std::set<std::string> seen;
  for (size_t i = 0; i < out.size(); ++i) {
    BoardNode& n = out[i];
    if (n.ID.empty() || seen.contains(n.ID)) n.ID = core::NewID(at);
    if (auto valid = sqlitedb::ValidID(n.ID); !valid) {
      return core::Fail(valid.error());
    }
    seen.insert(n.ID);
    n.Z = static_cast<int64_t>(i);
    if (auto ok = ValidNode(n); !ok) return core::Fail(ok.error());
  }
  return out;
}

core::Result<core::Time> touchBoard(sqlitedb::Tx& tx, std::string_view id,
                                    core::Time at,
                                    const std::vector<std::string>& assigns,
                                    const sqlitedb::Args& args,
                                    std::string_view noun,
                                    std::string_view label) {
  std::string sql = "UPDATE boards SET ";
  for (const std::string& a : assigns) sql += a + ", ";
  sql += "updated_at = max(?, updated_at + 1) WHERE id = ? "
         "RETURNING updated_at";
  sqlitedb::Args all = args;
  all.push_back(core::UnixMilli(at));
  all.push_back(sqlitedb::Value(id));
  auto rows = tx.Query(sql, all);
  if (!rows) return core::Fail(sqlitedb::Wrap(label, rows.error()));
  if (rows->rows.empty()) {
    auto missing = oneAs(sqlitedb::ExecResult{}, noun, label);
    return core::Fail(missing.error());
  }
  return sqlitedb::FromMS(rows->rows.front().front());
}

core::Result<void> replaceNodes(sqlitedb::Tx& tx, std::string_view id,
                                const std::vector<BoardNode>& nodes) {
  auto r = tx.Exec("DELETE FROM board_nodes WHERE board_id = ?",
                   {sqlitedb::Value(id)});
  if (!r) return core::Fail(r.error());
  for (const BoardNode& n : nodes) {
    const sqlitedb::Statement st = InsertNode(id, n);
    if (auto one = tx.Exec(st.sql, st.args); !one) {
      return core::Fail(one.error());
    }
  }
  return {};
}

core::Result<void> changeBoard(Library& lib, const core::Context& ctx,
                               std::string_view id, const BoardApply& apply,
                               const std::function<void()>& committed,
                               int64_t limit) {
  if (auto valid = sqlitedb::ValidID(id); !valid) {
    return core::Fail(valid.error());
  }
  const std::string board(id);
  auto sidecar = internal::ChangeFile(
      lib, ctx, boardKey(board),
      [&]() -> core::Result<std::optional<std::string>> {
        std::optional<std::string> text;
        auto done = internal::Writer(lib).InTransaction(
            ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
              if (auto r = apply(tx); !r) return r;
              auto built = BoardFileText(QueryOn(tx), board);
              if (!built) return core::Fail(built.error());
              if (*built && static_cast<int64_t>((*built)->size()) > limit) {
                return core::Fail(core::Errorf(
                    "board %s: sidecar of %d bytes, over %d: %w", board,
                    static_cast<int64_t>((*built)->size()), limit,
                    core::ErrInvalidRequest));
              }
              text = std::move(*built);
              return {};
            });
        if (!done) return core::Fail(done.error());
        return text;
      });
  if (!sidecar) return core::Fail(sidecar.error());
  // The change is committed: it is announced even when its sidecar failed,
  // which stays remembered and is written again later.
  ContentChanged ev;
  ev.Library = lib.ID();
  ev.What = "boards";
  ev.IDs = {board};
  core::Publish(internal::EventBus(lib), ev);
  if (committed) committed();
  if (*sidecar) return core::Fail(**sidecar);
  return {};
}

core::Result<std::vector<Board>> Boards(const Library& lib,
                                        const core::Context& ctx) {
  return BoardsOn(QueryOn(internal::Reader(lib, ctx), ctx));
}

core::Result<Board> BoardByID(const Library& lib, const core::Context& ctx,
                              std::string_view id) {
  return BoardOn(QueryOn(internal::Reader(lib, ctx), ctx), id);
}

core::Result<std::vector<BoardNode>> BoardNodes(const Library& lib,
                                                const core::Context& ctx,
                                                std::string_view id) {
  return BoardNodesOn(QueryOn(internal::Reader(lib, ctx), ctx), id);
}

core::Result<std::map<std::string, Item>> BoardItems(
    const Library& lib, const core::Context& ctx,
    const std::vector<std::string>& ids) {
  std::map<std::string, Item> out;
  const std::string sql =
      selectItems() + "FROM items WHERE id IN " + std::string(kJSONEach);
  for (const std::vector<std::string>& chunk : chunks(ids)) {
    auto items = QueryItemsOn(internal::Reader(lib, ctx), ctx, sql,
                              {sqlitedb::Value(jsonList(chunk))});
    if (!items) {
      return core::Fail(sqlitedb::Wrap("board items", items.error()));
    }
    for (Item& it : *items) {
      std::string key = it.ID;
      out.emplace(std::move(key), std::move(it));
    }
  }
  return out;
}

std::string BoardFile(const Library& lib, std::string_view id) {
  return BoardFilePath(lib.Dir(), id);
}

core::Result<Board> CreateBoard(Library& lib, const core::Context& ctx,
                                std::string_view name,
                                const std::vector<BoardNode>& nodes) {
  return createBoard(lib, ctx, name, Board{}, nodes);
}

core::Result<void> UpdateBoard(Library& lib, const core::Context& ctx,
                               std::string_view id, const BoardPatch& patch) {
  std::vector<std::string> assigns;
  sqlitedb::Args args;
  if (patch.Name) {
    std::string clean = cleanNameLogged("board", *patch.Name, kNameLimit);
    if (clean.empty()) {
      return core::Fail(core::Errorf("board %s: empty name: %w", id,
                                     core::ErrInvalidRequest));
    }
    assigns.push_back("name = ?");
    args.push_back(std::move(clean));
  }
  if (patch.Bg) {
    assigns.push_back("bg = ?");
    args.push_back(sqlitedb::Value(*patch.Bg));
  }
  const core::Time at = changeTime(lib);
  if (patch.Pinned) {
    assigns.push_back("pinned_at = ?");
    args.push_back(*patch.Pinned ? core::UnixMilli(at) : int64_t{0});
  }
  if (assigns.empty()) return {};
  const std::string noun = boardNoun(id);
  return changeBoard(lib, ctx, id, [&](sqlitedb::Tx& tx) -> core::Result<void> {
    auto r = touchBoard(tx, id, at, assigns, args, noun, noun);
    if (!r) return core::Fail(r.error());
    return {};
  });
}

core::Result<void> SetBoardView(Library& lib, const core::Context& ctx,
                                std::string_view id, double x, double y,
                                double zoom) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(zoom)) {
    return core::Fail(
        core::Errorf("board %s: view: %w", id, core::ErrInvalidRequest));
  }
  const int64_t opened = core::UnixMilli(changeTime(lib));
  const std::string noun = boardNoun(id);
  return changeBoard(lib, ctx, id, [&](sqlitedb::Tx& tx) -> core::Result<void> {
    return oneAs(tx.Exec("UPDATE boards SET viewport_x = ?, viewport_y = ?, "
                         "zoom = ?, opened_at = ? WHERE id = ?",
                         {x, y, zoom, opened, sqlitedb::Value(id)}),
                 noun, noun);
  });
}

core::Result<core::Time> SetBoardNodes(Library& lib, const core::Context& ctx,
                                       std::string_view id,
                                       const std::vector<BoardNode>& nodes,
                                       std::optional<core::Time> read_at) {
  const core::Time at = changeTime(lib);
  auto ready = prepareNodes(nodes, at);
  if (!ready) return core::Fail(ready.error());
  const std::string noun = boardNoun(id);
  core::Time updated{};
  auto r = changeBoard(lib, ctx, id, [&](sqlitedb::Tx& tx) -> core::Result<void> {
    if (read_at) {
      auto stored = tx.Query("SELECT updated_at FROM boards WHERE id = ?",
                             {sqlitedb::Value(id)});
      if (!stored) {
        return core::Fail(sqlitedb::Wrap("board nodes", stored.error()));
      }
      if (!stored->rows.empty() &&
          sqlitedb::FromMS(stored->rows.front().front()) != *read_at) {
        return core::Fail(core::Errorf("board %s: changed since it was read: %w",
                                       id, ErrBoardChanged));
      }
    }
    auto t = touchBoard(tx, id, at, {}, {}, noun, "board nodes");
    if (!t) return core::Fail(t.error());
    updated = *t;
    if (auto w = replaceNodes(tx, id, *ready); !w) {
      return core::Fail(sqlitedb::Wrap("board nodes", w.error()));
    }
    return {};
  });
  if (!r) return core::Fail(r.error());
  return updated;
}

core::Result<void> AddToBoard(Library& lib, const core::Context& ctx,
                              std::string_view id,
                              const std::vector<BoardNode>& nodes) {
  const core::Time at = changeTime(lib);
  // The new nodes alone are checked before the lock is taken.
  if (auto ready = prepareNodes(nodes, at); !ready) {
    return core::Fail(ready.error());
  }
  const std::string noun = boardNoun(id);
  return changeBoard(lib, ctx, id, [&](sqlitedb::Tx& tx) -> core::Result<void> {
    auto board = BoardOn(QueryOn(tx), id);
    if (!board) return core::Fail(board.error());
    auto list = BoardNodesOn(QueryOn(tx), id);
    if (!list) return core::Fail(list.error());
    list->insert(list->end(), nodes.begin(), nodes.end());
    auto ready = prepareNodes(*list, at);
    if (!ready) return core::Fail(ready.error());
    auto t = touchBoard(tx, id, at, {}, {}, noun, "board nodes");
    if (!t) return core::Fail(t.error());
    if (auto w = replaceNodes(tx, id, *ready); !w) {
      return core::Fail(sqlitedb::Wrap("board nodes", w.error()));
    }
    return {};
  });
}

core::Result<Board> DuplicateBoard(Library& lib, const core::Context& ctx,
                                   std::string_view id,
                                   std::string_view name) {
  auto source = BoardByID(lib, ctx, id);
  if (!source) return core::Fail(source.error());
  auto nodes = BoardNodes(lib, ctx, id);
  if (!nodes) return core::Fail(nodes.error());
  const core::Time at = changeTime(lib);
  std::map<std::string, std::string> ids;
  for (const BoardNode& n : *nodes) ids[n.ID] = core::NewID(at);
  for (BoardNode& n : *nodes) {
    n.ID = ids[n.ID];
    if (auto p = ids.find(n.ParentID); p != ids.end()) n.ParentID = p->second;
    n.Props = RemapBoardLinks(n.Props, ids);
  }
  // The copy is made whole in one change, its look included.
  Board base;
  base.Bg = source->Bg;
  if (!source->Bg.empty() || source->Zoom != 0) {
    base.ViewX = source->ViewX;
    base.ViewY = source->ViewY;
    base.Zoom = source->Zoom;
  }
  return createBoard(lib, ctx, name, std::move(base), *nodes);
}

core::Result<void> DeleteBoard(Library& lib, const core::Context& ctx,
                               std::string_view id) {
  const std::string noun = boardNoun(id);
  return changeBoard(lib, ctx, id, [&](sqlitedb::Tx& tx) -> core::Result<void> {
    return one(tx.Exec("DELETE FROM boards WHERE id = ?", {sqlitedb::Value(id)}),
               noun);
  });
}

core::Result<void> WriteBoard(Library& lib, const core::Context& ctx,
                              std::string_view id) {
  if (auto valid = sqlitedb::ValidID(id); !valid) {
    return core::Fail(valid.error());
  }
  return internal::SyncFile(lib, ctx, boardKey(id));
}

std::string RemapBoardLinks(std::string_view props,
                            const std::map<std::string, std::string>& ids) {
  if (props.empty()) return std::string(props);
  auto doc = core::ParseJSON(props);
  if (!doc || !doc->is_object()) return std::string(props);
  bool touched = false;
  for (const char* end : {"from", "to"}) {
    auto it = doc->find(end);
    if (it == doc->end()) continue;
    touched = true;
    bool kept = false;
    if (it->is_object()) {
      auto node = it->find("node");
      if (node != it->end() && node->is_string()) {
        auto to = ids.find(node->get<std::string>());
        if (to != ids.end() && !to->first.empty()) {
          *node = to->second;
          kept = true;
        }
      }
    }
    if (!kept) doc->erase(it);
  }
  if (!touched) return std::string(props);
  return core::EncodeJSON(*doc);
}

}  // namespace lumbra::library
