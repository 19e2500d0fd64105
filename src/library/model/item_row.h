// The mapping between the Item record and a row of the items table: the
// columns every item query selects, the row reader, and the insert
// statements of one item or of many.
#ifndef LUMBRA_LIBRARY_MODEL_ITEM_ROW_H_
#define LUMBRA_LIBRARY_MODEL_ITEM_ROW_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/model/item.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/row.h"

namespace lumbra::library {

// The item columns in the order every item query selects them.
inline constexpr std::string_view kItemColumns =
    "id, kind, ext, mime, name, file_name, storage, rel_path, abs_path, size, "
    "hash, fingerprint, width, height, duration, pages, rating, note, "
    "source_url, source_app, file_ctime, file_mtime, added_at, updated_at, "
    "deleted_at, primary_color, thumb_state, thumb_ext, thumb_w, thumb_h, "
    "ai_state, missing, tags_text, pinned_at, cover, live, live_id, "
    "live_duration, original_added_at, archived_at, stack_id, stack_pos, rid";
// How many columns kItemColumns names; an insert writes all but rid.
inline constexpr int kItemColumnCount = 43;
inline constexpr int kItemInsertCount = kItemColumnCount - 1;

// "SELECT " followed by the item columns and a space: the start of every
// query that reads items.
std::string selectItems();

// A time column of a row: NULL is the zero time, any other value that many
// milliseconds after the Unix epoch.
core::Time rowTime(const store::sqlitedb::Row& row, int col);

// The longest note kept, in bytes.
inline constexpr size_t kNoteLimit = 65536;
// The most items one insertItems statement takes (8,400 bound values, within
// SQLite's limit).
inline constexpr size_t kInsertBatch = 200;

// The note cut to its longest prefix of at most kNoteLimit bytes that does
// not split a UTF-8 character.
std::string cutNote(std::string_view note);

// One result row of the 43 item columns as an Item: NULL times (and a
// pinned_at or archived_at of 0) are the zero time; the name is cleaned
// again (at most 1000 characters) and the note cut; any non-zero missing is
// true; then the item check runs (checkItem), each dropped value logged once
// as coming from "kov.db".
Item scanItem(const store::sqlitedb::Row& row);

// The INSERT INTO items of the 42 columns (all but rid) with the item's
// values: the name cleaned with the label "item" (a cut is logged), the note
// cut, zero times NULL (pinned_at and archived_at 0), an empty thumb_state
// or ai_state 'pending'.
store::sqlitedb::Statement insertItem(const Item& item);

// One INSERT of many items: insertItem's statement up to "VALUES " followed
// by one parenthesised list of 42 marks per item, separated by ",". At least
// one item and at most kInsertBatch.
store::sqlitedb::Statement insertItems(const std::vector<Item>& items);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_ITEM_ROW_H_
