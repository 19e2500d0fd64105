// The boards of a library: free canvases holding items by reference with
// notes, texts, shapes, lines, ink, stickers, frames and groups. Boards and
// their nodes live in the tables boards and board_nodes and, for a repair, in
// one sidecar each (boards/<id>.json, sidecar/board_json.h). Every change
// runs under the library's mutex, builds the board's sidecar inside its own
// transaction, writes it after the commit (remembered for a later retry
// when that fails) and announces ContentChanged "boards" with the board id.
//
// A board's updated_at is its version: every change that moves it sets it to
// the later of the clock's millisecond and the stored value + 1 ms, so that
// no two changes share one.
#ifndef LUMBRA_LIBRARY_BOARDS_BOARD_STORE_H_
#define LUMBRA_LIBRARY_BOARDS_BOARD_STORE_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/model/board.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// Every board with its node count: pinned boards first (the latest pin
// first), then the latest changed, then by id. Failures: "boards".
core::Result<std::vector<Board>> Boards(const Library& lib,
                                        const core::Context& ctx);

// One board with its node count. Unknown id: "board %s: %w"
// (core::ErrNotFound).
core::Result<Board> BoardByID(const Library& lib, const core::Context& ctx,
                              std::string_view id);

// The board's nodes in stacking order (z, then id); none for an id without a
// board. Failures: "board nodes".
core::Result<std::vector<BoardNode>> BoardNodes(const Library& lib,
                                                const core::Context& ctx,
                                                std::string_view id);

// The items of those ids, in the Trash or not, by id; ids without an item are
// absent. Read 500 ids at a time; failures "board items".
core::Result<std::map<std::string, Item>> BoardItems(
    const Library& lib, const core::Context& ctx,
    const std::vector<std::string>& ids);

// The path of the board's sidecar, <library>/boards/<id>.json; the id is not
// checked.
std::string BoardFile(const Library& lib, std::string_view id);

// Makes a board of the name (cleaned, at most 255 characters) holding the
// nodes, with a new id; created, updated and opened at the clock's
// millisecond. Refused before anything is written: "board: empty name: %w"
// (core::ErrInvalidRequest) and the node checks (see SetBoardNodes). The
// database failure is labelled "create board".
core::Result<Board> CreateBoard(Library& lib, const core::Context& ctx,
                                std::string_view name,
                                const std::vector<BoardNode>& nodes);

// Renames the board, changes its background or pins it (at the clock's time,
// also when pinned already) or unpins it, and moves its updated_at. An empty
// patch does nothing at all. "board %s: empty name: %w"
// (core::ErrInvalidRequest); an unknown id core::ErrNotFound.
core::Result<void> UpdateBoard(Library& lib, const core::Context& ctx,
                               std::string_view id, const BoardPatch& patch);

// Stores the viewport and the time the board was opened; updated_at stays.
// A value that is NaN or infinite: "board %s: view: %w"
// (core::ErrInvalidRequest); an unknown id core::ErrNotFound.
core::Result<void> SetBoardView(Library& lib, const core::Context& ctx,
                                 std::string_view id, double x, double y,
                                 double zoom);

// Replaces every node of the board and returns its new updated_at. The nodes
// are readied first (PrepareNodes): a node without an id, or repeating an
// earlier node's id, gets a new one; each Z becomes its position; any failed
// check refuses the whole list. With read_at, the updated_at the caller read
// the nodes at: when the board was changed since, nothing is stored, written
// or announced and it fails with "board %s: changed since it was read: %w"
// (ErrBoardChanged). An unknown id gives core::ErrNotFound; a node id of
// another board core::ErrAlreadyExists. A board whose sidecar would pass
// kBoardFileLimit is refused: "board %s: sidecar of %d bytes, over %d: %w"
// (core::ErrInvalidRequest), nothing stored.
core::Result<core::Time> SetBoardNodes(
    Library& lib, const core::Context& ctx, std::string_view id,
    const std::vector<BoardNode>& nodes,
    std::optional<core::Time> read_at = std::nullopt);

// Appends the nodes above the board's own in one change: the board is read
// and written under the library's mutex, so no change made meanwhile is lost.
// A new node whose id the board already holds gets a new id. Errors as
// SetBoardNodes.
core::Result<void> AddToBoard(Library& lib, const core::Context& ctx,
                              std::string_view id,
                              const std::vector<BoardNode>& nodes);

// A copy of the board named `name` with new node ids: parents that are nodes
// of the board follow to the copies (others stay as they were) and line ends
// bound to nodes of the board are bound to the copies (RemapBoardLinks).
// The background and, when the source has a zoom or background, the
// viewport are copied; the pin, cover and position are not.
core::Result<Board> DuplicateBoard(Library& lib, const core::Context& ctx,
                                   std::string_view id, std::string_view name);

// Deletes the board with its nodes and its sidecar. An unknown id:
// core::ErrNotFound.
core::Result<void> DeleteBoard(Library& lib, const core::Context& ctx,
                               std::string_view id);

// Brings the board's sidecar in line with the database (writes it, or
// removes it when the board is gone), for a change of items that showed the
// board and runs under the library's mutex (a SupersedeOptions::WriteBoard).
// The sidecar is recorded as pending before it is written and retried later
// when the write fails.
core::Result<void> WriteBoard(Library& lib, const core::Context& ctx,
                              std::string_view id);

// The props with the node ids of the line's bound ends ("from", "to")
// replaced through the table; an end whose node is no text or not in the
// table is dropped (the line keeps its own geometry). Props without those
// members, empty props and props that are no JSON object come back as they
// are.
std::string RemapBoardLinks(std::string_view props,
                            const std::map<std::string, std::string>& ids);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_BOARDS_BOARD_STORE_H_
