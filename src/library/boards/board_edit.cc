#include "library/boards/board_edit.h"

#include <utility>

#include "core/format.h"
#include "library/boards/board_store_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/board_rows.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

core::Result<BoardEditResult> EditBoard(Library& lib, const core::Context& ctx,
                                        std::string_view id,
                                        std::string_view by,
                                        std::string_view what,
                                        const BoardEditFunc& edit) {
  BoardEditResult out;
  std::vector<BoardNode> before;
  bool nodes_changed = false;
  auto apply = [&](sqlitedb::Tx& tx) -> core::Result<void> {
    auto board = BoardOn(QueryOn(tx), id);
    if (!board) return core::Fail(board.error());
    auto nodes = BoardNodesOn(QueryOn(tx), id);
    if (!nodes) return core::Fail(nodes.error());
    before = *nodes;
    auto change = edit(*board, *nodes);
    if (!change) return core::Fail(change.error());

    const core::Time at = changeTime(lib);
    Board& b = *board;
    if (change->Name) {
      std::string clean = cleanNameLogged("board", *change->Name, kNameLimit);
      if (clean.empty()) {
        return core::Fail(core::Errorf("board %s: empty name: %w", id,
                                       core::ErrInvalidRequest));
      }
      b.Name = std::move(clean);
    }
    if (change->Pinned) {
      if (!*change->Pinned) {
        b.PinnedAt = core::Time{};
      } else if (b.PinnedAt == core::Time{}) {
        b.PinnedAt = at;
      }
    }
    std::vector<BoardNode> ready;
    if (change->Nodes) {
      auto prepared = prepareNodes(*change->Nodes, at);
      if (!prepared) return core::Fail(prepared.error());
      ready = std::move(*prepared);
    }
    const int64_t pinned =
        b.PinnedAt == core::Time{} ? 0 : core::UnixMilli(b.PinnedAt);
    auto updated = touchBoard(tx, id, at, {"name = ?", "pinned_at = ?"},
                              {sqlitedb::Value(b.Name), pinned},
                              core::Sprintf("board %s", id), "edit board");
    if (!updated) return core::Fail(updated.error());
    b.UpdatedAt = *updated;
    if (change->Nodes) {
      if (auto w = replaceNodes(tx, id, ready); !w) {
        return core::Fail(sqlitedb::Wrap("edit board", w.error()));
      }
      out.Nodes = std::move(ready);
      nodes_changed = true;
    } else {
      out.Nodes = std::move(*nodes);
    }
    b.Nodes = static_cast<int64_t>(out.Nodes.size());
    out.Board = b;
    return {};
  };
  auto publish = [&] {
    BoardEdited ev;
    ev.Library = lib.ID();
    ev.Board = out.Board;
    ev.Before = std::move(before);
    ev.Nodes = out.Nodes;
    ev.NodesChanged = nodes_changed;
    ev.What = std::string(what);
    ev.By = std::string(by);
    core::Publish(internal::EventBus(lib), ev);
  };
  if (auto r = changeBoard(lib, ctx, id, apply, publish); !r) {
    return core::Fail(r.error());
  }
  return out;
}

}  // namespace lumbra::library
