// The library package's own helpers beside save_text.h: where an item's
// file may be written, the writes themselves and the statements of a save.
#ifndef LUMBRA_LIBRARY_INGEST_SAVE_TEXT_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_SAVE_TEXT_INTERNAL_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/model/item.h"
#include "library/model/version.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

class Library;

// The real path of the item's file when it may be written: not in the
// Trash; a linked file only while the library is trusted and its path is a
// clean absolute one (its links resolved), a managed one inside the item's
// folder through no symbolic link; a regular file.
core::Result<std::string> writablePath(const Library& lib, const Item& item);

// Overwrites the existing file at path in place (no create), flushed: the
// file keeps its identity, owner and mode.
core::Result<void> writeOver(const std::string& path, std::string_view content);

// Replaces the existing file at path atomically: a flushed temporary file
// beside it, with its mode, renamed over it.
core::Result<void> writeInPlace(const std::string& path,
                                std::string_view content);

// writeOver for a linked item, else writeInPlace.
core::Result<void> writeFor(const std::string& path, std::string_view content,
                            const Item& item);

// Writes the copy's bytes back to the item's file with writeFor.
core::Result<void> placeBackFor(const std::string& copy,
                                const std::string& path, const Item& item);

// The statements of a save once the file at path holds the new content: the
// new version's row; the primary's size, hash and MIME type (or, without a
// primary, the row "edited" of the item's file); the item's file columns
// from the written file; its file time; its derived state made anew.
core::Result<std::vector<store::sqlitedb::Statement>> savedStatements(
    const core::Context& ctx, const std::string& path,
    const std::optional<Version>& primary, int64_t next_n, core::Time at,
    const Item& item, const Version& made);

// The copy, the write and the transaction of a save, inside a change. Before
// the copy is made, a record (`*intent`, for DropIntent once the save is
// over) lets an open after a kill put the former content back when the
// save never committed.
core::Result<Version> saveText(Library& lib, const core::Context& ctx,
                               const std::string& path,
                               std::string_view content, const Item& item,
                               std::string* intent);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_SAVE_TEXT_INTERNAL_H_
