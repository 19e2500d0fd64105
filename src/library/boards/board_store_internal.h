// The library package's own helpers beside board_store.h, for its files
// only: the one door of every board change, the readying of node lists and
// the statements shared by the board operations.
#ifndef LUMBRA_LIBRARY_BOARDS_BOARD_STORE_INTERNAL_H_
#define LUMBRA_LIBRARY_BOARDS_BOARD_STORE_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/boards/board_store.h"
#include "library/model/board.h"
#include "store/sqlitedb/value.h"

namespace lumbra::store::sqlitedb {
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

class Library;

// The database part of one board change, run in the transaction that then
// builds the board's sidecar from the rows it left.
using BoardApply = std::function<core::Result<void>(store::sqlitedb::Tx&)>;

// Runs one change of the board `id`: the id must pass ValidID (else that
// error, nothing run). Under the library's mutex, apply runs in a transaction
// in which the board's sidecar text is then built from its rows; a text over
// `limit` bytes (kBoardFileLimit unless a test lowers it) rolls it all back with "board %s: sidecar of %d bytes,
// over %d: %w" (core::ErrInvalidRequest). A failure of apply is returned as
// it is and nothing is written or announced. After the commit the sidecar is
// written (removed when the board is gone; a failure is remembered and
// retried later) and ContentChanged "boards" with the id is published once
// the mutex is free, followed by what `committed` publishes; a sidecar
// failure is then returned.
core::Result<void> changeBoard(Library& lib, const core::Context& ctx,
                               std::string_view id, const BoardApply& apply,
                               const std::function<void()>& committed = {},
                               int64_t limit = kBoardFileLimit);

// The time of a change: the library clock to the millisecond.
core::Time changeTime(const Library& lib);

// The nodes readied for storing (the caller's list is not changed): a node
// without an id, or with the id of an earlier node, gets a new one (NewID at
// `at`); each Z becomes the node's position; every id must pass ValidID and
// every node ValidNode, the first failure refusing the list.
core::Result<std::vector<BoardNode>> prepareNodes(
    const std::vector<BoardNode>& nodes, core::Time at);

// Moves the board's updated_at to the later of `at` and the stored value
// + 1 ms, together with the assignments (each "column = ?", joined by ", ",
// their values in args), and returns the new updated_at. No board: "%s: %w"
// with `noun` (core::ErrNotFound), labelled `label` when it differs; a
// database failure is labelled `label`.
core::Result<core::Time> touchBoard(store::sqlitedb::Tx& tx,
                                    std::string_view id, core::Time at,
                                    const std::vector<std::string>& assigns,
                                    const store::sqlitedb::Args& args,
                                    std::string_view noun,
                                    std::string_view label);

// Replaces the board's node rows by the readied nodes. Failures are the
// database's, unlabelled.
core::Result<void> replaceNodes(store::sqlitedb::Tx& tx, std::string_view id,
                                const std::vector<BoardNode>& nodes);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_BOARDS_BOARD_STORE_INTERNAL_H_
