// The library package's own helpers beside item_row.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_ITEM_ROW_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_ITEM_ROW_INTERNAL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/model/item.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/row.h"
#include "library/model/item_row.h"

namespace lumbra::library {

// "SELECT " followed by the item columns and a space: the start of every
// query that reads items.
std::string selectItems();

// A time column of a row: NULL is the zero time, any other value that many
// milliseconds after the Unix epoch.
core::Time rowTime(const store::sqlitedb::Row& row, int col);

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

#endif  // LUMBRA_LIBRARY_MODEL_ITEM_ROW_INTERNAL_H_
