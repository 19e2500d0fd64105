// Board edits: one atomic read, change and write of a board for the board
// tools of agents and for the board editor, announced with the nodes before
// and after so that an editor holding the same board open can fold the edit
// into its own state.
#ifndef LUMBRA_LIBRARY_BOARDS_BOARD_EDIT_H_
#define LUMBRA_LIBRARY_BOARDS_BOARD_EDIT_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/error.h"
#include "library/model/board.h"

namespace lumbra::library {

class Library;

// What an edit function returns; an absent field leaves the board's value.
struct BoardEdit {
  // The board's whole new node list in stacking order; a present empty list
  // removes every node.
  std::optional<std::vector<BoardNode>> Nodes;
  std::optional<std::string> Name;
  // True pins the board (an earlier pin time is kept), false unpins it.
  std::optional<bool> Pinned;
};

// A board was edited through EditBoard.
struct BoardEdited : core::Event {
  static constexpr std::string_view kTopic = "library.board_edited";
  std::string_view Topic() const override { return kTopic; }

  std::string Library;             // the library id
  ::lumbra::library::Board Board;  // after the edit, with its node count
  std::vector<BoardNode> Before;   // the nodes as the edit read them
  // After the edit: the stored list when the nodes changed, else the list
  // handed to the edit function.
  std::vector<BoardNode> Nodes;
  bool NodesChanged = false;  // the edit replaced the node list
  std::string What;           // the name of the change, as given
  std::string By;             // who made it ("agent", "user")
};

// The edit of a board: given a copy of the board and its nodes (z, then id),
// which it may change, it returns what to store, or a failure.
using BoardEditFunc = std::function<core::Result<BoardEdit>(
    const Board& board, std::vector<BoardNode>& nodes)>;

// The board and its node list after an edit.
struct BoardEditResult {
  ::lumbra::library::Board Board;
  std::vector<BoardNode> Nodes;
};

// Reads the board and its nodes, calls edit and stores what it returns (name,
// pin, the whole node list) in one transaction, under the library's mutex:
// no other change of the library comes between the read and the write. The
// edit function runs on the caller's thread with the writer held: it may read
// the library, never change it. Every successful edit moves updated_at (as
// every board change does), rewrites the sidecar and publishes
// ContentChanged "boards", then BoardEdited. Errors: the id's (ValidID);
// "board %s: %w" (core::ErrNotFound) without calling edit; edit's own error
// unchanged; "board %s: empty name: %w" (core::ErrInvalidRequest); a node
// check's; the database's, labelled "edit board"; the sidecar's size limit
// (see changeBoard). On any failure but the sidecar's nothing is stored or
// published.
core::Result<BoardEditResult> EditBoard(Library& lib, const core::Context& ctx,
                                        std::string_view id,
                                        std::string_view by,
                                        std::string_view what,
                                        const BoardEditFunc& edit);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_BOARDS_BOARD_EDIT_H_
