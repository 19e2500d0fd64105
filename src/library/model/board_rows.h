// The rows of the tables boards and board_nodes: how a board and a node are
// read, checked and inserted, on any connection or inside a transaction, so
// that the board operations, their sidecar and the repair share one form.
#ifndef LUMBRA_LIBRARY_MODEL_BOARD_ROWS_H_
#define LUMBRA_LIBRARY_MODEL_BOARD_ROWS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/board.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/row.h"
#include "store/sqlitedb/value.h"

namespace lumbra::store::sqlitedb {
class Conn;
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// Runs one query and calls the function with each row: a connection's or an
// open transaction's QueryEach.
using RowQuery = std::function<core::Result<void>(
    std::string_view sql, const store::sqlitedb::Args& args,
    const store::sqlitedb::RowFn& fn)>;

// The RowQuery of a connection (under ctx) and of a transaction.
RowQuery QueryOn(store::sqlitedb::Conn& conn, const core::Context& ctx);
RowQuery QueryOn(store::sqlitedb::Tx& tx);

// The board with its node count. Failures are labelled "board <id>"; no
// board: "board %s: %w" (core::ErrNotFound).
core::Result<Board> BoardOn(const RowQuery& query, std::string_view id);

// Every board with its node count: pinned boards first, the latest pinned
// first, then the latest changed, then by id. Failures: "boards".
core::Result<std::vector<Board>> BoardsOn(const RowQuery& query);

// The board's nodes by z, then id; none for an id without a board.
// Failures: "board nodes".
core::Result<std::vector<BoardNode>> BoardNodesOn(const RowQuery& query,
                                                  std::string_view board_id);

// Checks one node before it is stored, each failure wrapping
// core::ErrInvalidRequest: "board node: kind %q: %w" for a kind outside the
// nine; "board node %s: not a number: %w" for a box or rotation that is NaN
// or infinite; "board node %s: negative size: %w"; "board node %s: an item
// node without its item: %w".
core::Result<void> ValidNode(const BoardNode& node);

// The INSERT of a board row: the name cleaned (at most kNameLimit (names.h)
// characters, a cut logged as a "board" name), created_at and updated_at
// NULL for the zero time, pinned_at and opened_at 0 for it.
store::sqlitedb::Statement InsertBoard(const Board& board);

// The INSERT of a node of the board: item_id and parent_id NULL when empty,
// props "{}" when empty or no JSON.
store::sqlitedb::Statement InsertNode(std::string_view board_id,
                                      const BoardNode& node);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_BOARD_ROWS_H_
