// Stacks: several items piled into one entry of the item grid. A stack has
// no row or file of its own; it is the stack id its members share (items
// stack_id and stack_pos, and the "stackId" and "stackPos" of their
// item.json). Every write here keeps each stack it touches sound: 2 to 500
// members, positions 0 (the top, the stack's cover) to n-1 in stack order
// (position, then date added, then id), and an item in no stack at position
// 0. Items in the Trash and archived items keep their membership.
//
// Writes run through the write funnel in one transaction each: a failure
// leaves the library as it was. Reads use the reader connection.
//
// The package's own helpers of the same subject are in stacks_internal.h.
#ifndef LUMBRA_LIBRARY_CATALOGUE_STACKS_H_
#define LUMBRA_LIBRARY_CATALOGUE_STACKS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// The most members of one stack.
inline constexpr size_t kMaxStackMembers = 500;

// An item's membership: the stack id ("" for none) and its position.
struct StackRef {
  std::string ID;   // "id"
  int64_t Pos = 0;  // "pos"

  bool operator==(const StackRef&) const = default;
};

// Memberships by item id: what StackOf reads and the snapshot SetStacks puts
// back.
using StackRefs = std::map<std::string, StackRef>;

// One entry of a folded listing page.
struct Card {
  // The item shown: the top of the stack's members on the page, or a lone
  // item.
  ::lumbra::library::Item Item;
  // The stack's members on the page in stack order, the top first; empty
  // for a lone item.
  std::vector<::lumbra::library::Item> Members;

  bool operator==(const Card&) const = default;
};

// What Fold makes of a page.
struct Folded {
  std::vector<Card> Cards;  // empty when nothing was folded
  bool Any = false;         // some stack had two members or more on the page
};

// Stacks the items: the ids are taken once each in the given order, those
// without a row or in the Trash skipped (archived ones are kept). When the
// first of them is in a stack the others join it behind its members;
// otherwise they make a new stack (a new id at the library clock's time).
// Stacks the items leave are made sound again, and dissolved when one
// member is left. Returns the stack id. Errors: "stack: fewer than two
// items out of the Trash: %w" and "stack %s: more than 500 members: %w"
// (core::ErrInvalidRequest), nothing written; database failures "stack".
core::Result<std::string> Stack(Library& lib, const core::Context& ctx,
                                const std::vector<std::string>& ids);

// Takes the items out of their stacks and makes those stacks sound again;
// items in no stack are left alone. Failures: "unstack", "stack".
core::Result<void> Unstack(Library& lib, const core::Context& ctx,
                           const std::vector<std::string>& ids);

// Orders the stack: first those of the ids that are its members, in the
// given order, then the other members in their order. One id makes that
// item the top (the cover); none renumbers the stack as it stands. Ids of
// other items, and a stack id that is empty or not a stack id, change
// nothing. Failures: "stack".
core::Result<void> SetStackOrder(Library& lib, const core::Context& ctx,
                                 const std::string& stack_id,
                                 const std::vector<std::string>& ids);

// Puts memberships back (the undo of a stack change, from StackSnapshot):
// each item with a row takes its reference's stack and position, or no
// stack when the reference's id is empty or not a stack id; then every
// stack these items join or leave is made sound. Failures: "set stacks",
// "stack".
core::Result<void> SetStacks(Library& lib, const core::Context& ctx,
                             const StackRefs& refs);

// The members of the stack in stack order, those in the Trash and archived
// ones included; none for the empty id. Failures: "stack".
core::Result<std::vector<Item>> StackItems(const Library& lib,
                                           const core::Context& ctx,
                                           const std::string& stack_id);

// The number of members out of the Trash and not archived of each stack;
// stacks without such a member (and the empty id) are absent. Failures:
// "stack sizes".
core::Result<std::map<std::string, int64_t>> StackSizes(
    const Library& lib, const core::Context& ctx,
    const std::vector<std::string>& stack_ids);

// The membership of each item that has a row (an empty reference for one in
// no stack); unknown ids are absent. Failures: "stack of".
core::Result<StackRefs> StackOf(const Library& lib, const core::Context& ctx,
                                const std::vector<std::string>& ids);

// StackOf of the ids together with the membership of every member of their
// stacks: all SetStacks needs to put those stacks back as they are now.
// Failures: "stack of".
core::Result<StackRefs> StackSnapshot(const Library& lib,
                                      const core::Context& ctx,
                                      const std::vector<std::string>& ids);

// Folds one listing page (in display order) so that every stack with two
// members or more on the page shows once: as a card standing where its top
// member stands, holding those members in stack order. Other items are
// cards of their own without members. When no stack has two members on the
// page the result is empty and Any false: the page shows as it is.
Folded Fold(const std::vector<Item>& page);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_STACKS_H_
