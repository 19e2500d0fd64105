// The library package's own helpers beside stacks.h, for its files only.
// Those that touch the database run inside a transaction of the writer
// connection (Conn::InTransaction), so that the callers' writes and theirs
// are one: a write that purges, supersedes or repairs items calls
// normalizeStacks for the stacks it touched in its own transaction.
#ifndef LUMBRA_LIBRARY_CATALOGUE_STACKS_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_STACKS_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "library/model/item.h"
#include "library/catalogue/stacks.h"

namespace lumbra::store::sqlitedb {
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// True for a stack id: 26 digits and capital letters.
bool validStackID(std::string_view id);

// Whether a comes before b in stack order: position, then date added, then
// id.
bool stackBefore(const Item& a, const Item& b);

// Sorts the items stably into stack order.
void sortStack(std::vector<Item>& items);

// The items of the ids that have a row and are not in the Trash, each once
// (its first place kept), in the given order. Failures: "stack".
core::Result<std::vector<Item>> liveItems(store::sqlitedb::Tx& tx,
                                          const std::vector<std::string>& ids);

// The ids of the stack's members in stack order; none for the empty id.
// Failures: "stack".
core::Result<std::vector<std::string>> stackIDs(store::sqlitedb::Tx& tx,
                                                std::string_view stack_id);

// Writes the stack's full membership: its members not among ids leave it
// (no stack, position 0); with two ids or more, the j-th of ids gets the
// stack and position j (with fewer, none is written). Returns the ids
// written (when two or more) followed by the former members. Failures:
// "stack".
core::Result<std::vector<std::string>> writeStack(
    store::sqlitedb::Tx& tx, std::string_view stack_id,
    const std::vector<std::string>& ids);

// Makes each stack sound, in the given order: a stack of one member or none,
// or whose id is not a stack id, is dissolved; members after the 500th in
// stack order leave it; the others get positions 0, 1, 2 ... Only rows that
// change are written; the empty id is skipped. Returns the ids of the items
// written. Failures: "stack".
core::Result<std::vector<std::string>> normalizeStacks(
    store::sqlitedb::Tx& tx, const std::vector<std::string>& stack_ids);

// Every stack id in use, ascending. Failures: "stacks".
core::Result<std::vector<std::string>> allStacks(store::sqlitedb::Tx& tx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_STACKS_INTERNAL_H_
