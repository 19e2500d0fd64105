// The library package's own helpers beside fts_rows.h, for its files only.
#ifndef LUMBRA_LIBRARY_FTS_ROWS_INTERNAL_H_
#define LUMBRA_LIBRARY_FTS_ROWS_INTERNAL_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "store/sqlitedb/args.h"
#include "library/fts_rows.h"

namespace lumbra::store::sqlitedb {
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The non-empty annotation texts of each of the items, joined by a space;
// items without any are absent. Failure: "fts: annotations".
core::Result<RowTexts> annotationTexts(store::sqlitedb::Tx& tx,
                                       const std::vector<std::string>& ids);

// The highlights of each of the items, each its quote, a space and its
// note, joined by a space; items without any are absent. Failure: "fts:
// highlights".
core::Result<RowTexts> highlightTexts(store::sqlitedb::Tx& tx,
                                      const std::vector<std::string>& ids);

// The statements that replace the rows of slot for the items: the delete
// of each item's row, then its insert when its text is not blank.
std::vector<store::sqlitedb::Statement> slotRows(
    int64_t slot, const std::vector<std::string>& ids, const RowTexts& texts);

// slotRows of the annotation and the highlight slots.
std::vector<store::sqlitedb::Statement> annotationRows(
    const std::vector<std::string>& ids, const RowTexts& texts);

std::vector<store::sqlitedb::Statement> highlightRows(
    const std::vector<std::string>& ids, const RowTexts& texts);

// The statements that replace the chapter row of the item `id`: the delete
// of its row, then the insert of the titles text when it is not blank.
std::vector<store::sqlitedb::Statement> chapterRow(std::string_view id,
                                                   std::string_view titles);

// Rewrites the annotation rows of the items inside the caller's transaction,
// so that they change together with the annotations. Failures: "fts:
// annotations".
core::Result<void> rewriteAnnotationRows(store::sqlitedb::Tx& tx,
                                         const std::vector<std::string>& ids);

// Rewrites the highlight rows of the items inside the caller's transaction.
// Failures: "fts: highlights".
core::Result<void> rewriteHighlightRows(store::sqlitedb::Tx& tx,
                                        const std::vector<std::string>& ids);

// For a rebuild, which starts from an empty index: the insert of the row
// of slot of the item with the row id, its body the text segmented.
store::sqlitedb::Statement bodyRow(int64_t rid, int64_t slot,
                                   std::string_view text);

// For a rebuild of the whole index: the inserts of the chapter rows of the
// items with the row ids (lists that do not decode or hold no chapter give
// none). Failure: "fts: chapters".
core::Result<std::vector<store::sqlitedb::Statement>> chapterFTSRows(
    store::sqlitedb::Tx& tx, const std::vector<int64_t>& rids);

// For a rebuild: the inserts of the highlight rows of the items with the row
// ids. Failure: "fts: highlights".
core::Result<std::vector<store::sqlitedb::Statement>> highlightFTSRows(
    store::sqlitedb::Tx& tx, const std::vector<int64_t>& rids);

// The titles of a stored chapters list ([{"start":12.5,"title":"Intro"}])
// joined by line feeds, or nothing when the list does not decode as the
// item's sidecar reads it (not an array, an entry that is no object, a
// "start" that is no number or a "title" that is no text).
std::optional<std::string> chapterTitles(std::string_view list);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_FTS_ROWS_INTERNAL_H_
