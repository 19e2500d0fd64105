// boards/<id>.json: the sidecar of one board, holding its record and its
// whole node list, written from the database after each change of the board
// and read back by a repair.
#ifndef LUMBRA_LIBRARY_SIDECAR_BOARD_JSON_H_
#define LUMBRA_LIBRARY_SIDECAR_BOARD_JSON_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "library/model/board.h"
#include "library/model/board_rows.h"
#include "library/sidecar/smart_text.h"

namespace lumbra::library {

// The folder of the board sidecars inside the library folder.
inline constexpr std::string_view kBoardsDir = "boards";

// <dir>/boards/<id>.json; the id is not checked.
std::string BoardFilePath(std::string_view dir, std::string_view id);

// The JSON object of a board sidecar: "version", "board" (the keys of
// model/board.h, empty members left out, the node count never) and "nodes"
// (an empty board has an empty list). A node's props are embedded as JSON;
// props that are no JSON are left out.
core::Json BoardDocJSON(const BoardDoc& doc);

// BoardDocJSON as the file's text: indented by two spaces, one final line
// feed.
std::string EncodeBoardDoc(const BoardDoc& doc);

// The board sidecar of a parsed file; keys in any letter case, unknown keys
// ignored. A "board" that is missing or of a wrong member type fails; so does
// a "nodes" that is no list. A node entry that is no object or has a member
// of a wrong type is left out and named in `skipped` (when given), with the
// reason.
core::Result<BoardDoc> DecodeBoardDoc(
    const core::Json& json, std::vector<std::string>* skipped = nullptr);

// The text of the board's sidecar as the query's rows hold it now, or nullopt
// when there is no such board. Failures are the reads'.
core::Result<std::optional<std::string>> BoardFileText(const RowQuery& query,
                                                       std::string_view id);

// Writes the text as <dir>/boards/<id>.json whole (flushed, renamed into
// place, mode 0644), making the folder boards (0755) when missing; nullopt
// removes the file, a missing one being no error. The id must pass
// sqlitedb::ValidID.
core::Result<void> PutBoardFile(std::string_view dir, std::string_view id,
                                const std::optional<std::string>& text);

// Queues the restore of every board whose sidecar lies in <dir>/boards and
// returns how many boards it restores. Files whose names begin with "." or do
// not end in ".json" are not looked at; files are taken in name order. A file
// is skipped when it cannot be read (over kBoardFileLimit included) or
// decoded, when its name is not its board's id and ".json", when that id
// fails ValidID, or when the board's name cleans to nothing. A node is
// skipped when its id fails ValidID, was restored already (from this file or
// an earlier one) or it fails ValidNode; a kept node's z is its position in
// the file. A board lacking one of "createdAt" and "updatedAt" takes the
// other, lacking both the file's modification time. Every skipped file and
// node is logged with the reason. A missing folder restores nothing; any
// other failure to list it is returned ("library: boards: %w").
core::Result<int64_t> rebuildBoards(std::string_view dir,
                                    const StatementSink& add);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_SIDECAR_BOARD_JSON_H_
