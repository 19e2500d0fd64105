// The library package's own helpers beside texts.h, for its files only.
#ifndef LUMBRA_LIBRARY_DERIVED_TEXTS_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_TEXTS_INTERNAL_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/change.h"
#include "library/derived/texts.h"
#include "search/parse.h"
#include "store/sqlitedb/args.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The line of a text that shows a hit (bestLine).
struct LineHit {
  size_t Index = 0;   // counted from 0
  size_t Offset = 0;  // byte offset of the line's start in the text
  std::string Line;   // without its line break
};

// ItemText read on the connection given (the writer, to see a write just
// made).
core::Result<std::optional<Text>> textOn(store::sqlitedb::Conn& conn,
                                         const core::Context& ctx,
                                         std::string_view id,
                                         std::string_view kind);

// The write funnel of every text write. write returns the items it changed
// and runs under the library's mutex. A caption or transcript runs through
// the library's change, which rewrites the named items' item.json and
// publishes "items"; any other kind writes no sidecar. Then, once the write
// has committed, every kind but the caption publishes "texts" with the named
// items (when there are any). The result is the change's.
core::Result<void> changeText(Library& lib, const core::Context& ctx,
                              std::string_view kind, const WriteFunc& write);

// What the upsert of a text row replaces in a row that is already there.
enum class TextUpdate {
  kWhole,    // every column: language, content, segments, fingerprint, time
  kContent,  // content, fingerprint and time; language and segments stay
};

// The three statements of a text write, the one way a text row and its
// keyword row are written together: the upsert of the row (selected from
// items by id, so a missing item inserts nothing; blank segments stored as
// "[]"), then the delete and the insert of its keyword row, body
// search::SegmentBigrams(content). They belong in one transaction.
std::vector<store::sqlitedb::Statement> textStmts(
    std::string_view id, const Text& text, int64_t now_ms,
    TextUpdate update = TextUpdate::kWhole);

// The page texts of a text layer, by page: the whole trimmed content as
// page 1 without page starts; else each page from its offset to the next
// start's (offsets clamped to the content), trimmed, a later start of the
// same page replacing an earlier one. A blank content gives none.
std::map<int64_t, std::string> splitPages(std::string_view content,
                                          const std::vector<PageStart>& pages);

// The line of the text that best shows the terms: of the lines that contain
// a term's needle (its text, or its first gram for a term of two grams or
// more), in order, the first holding the most terms (search::holds, on the
// normalised text); nothing when no line holds one.
std::optional<LineHit> bestLine(std::string_view text,
                                const std::vector<search::Term>& terms);

// The raw text of the n-th element (from 0) of a JSON array text, found
// without decoding the array; only arrays and objects are found.
std::optional<std::string_view> nthElement(std::string_view json, size_t n);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_TEXTS_INTERNAL_H_
