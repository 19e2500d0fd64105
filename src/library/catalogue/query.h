// Query: the one description of which items of a library a listing holds, in
// which order, and which page of them, shared by every listing of a library
// (the views, smart folders, stacks, the Trash and the Archive, the API's
// item lists) and used as the scope of a search. It turns into an SQL
// condition and order over the items table, and the listing operations Items,
// Count and Stats run it on the library's read connection.
//
// The default view (live, unarchived items, pinned first, then newest added)
// is read by walking the index items_view on (deleted_at, archived_at,
// pinned_at, added_at) without sorting; every other listing writes a unary
// plus before archived_at and pinned_at so that the planner does not walk that
// index for it.
#ifndef LUMBRA_LIBRARY_CATALOGUE_QUERY_H_
#define LUMBRA_LIBRARY_CATALOGUE_QUERY_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/model/item.h"
#include "library/model/kinds.h"
#include "rules/rule.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

class Library;

// Which archived items a listing sees.
enum ArchiveScope : int {
  // Unarchived items only ("archived_at = 0"); not applied to the Trash.
  ArchiveExclude = 0,
  // Archived items only ("archived_at > 0"), in the Trash too.
  ArchiveOnly = 1,
  // No condition on the archive.
  ArchiveInclude = 2,
};

// A sort name: one of sortColumns; the empty name and unknown names order
// like "added".
using Sort = std::string;

// One row of sortColumns: a sort name and the SQL expression it orders by.
struct SortColumn {
  std::string_view Name;
  std::string_view SQL;
};

// What ParseSort read.
struct ParsedSort {
  library::Sort Sort;  // empty when !OK
  bool Asc = false;    // the stored form ended in exactly ":asc"
  bool OK = false;     // the name is in sortColumns
};

// Reads a folder's stored sort setting, "name" or "name:asc": the text is cut
// at its first ":"; a name not in sortColumns gives {"", false, false}; else
// the name, whether the rest is exactly "asc", and true. Never fails.
ParsedSort ParseSort(std::string_view text);

// A listing of a library's items. Empty fields restrict nothing.
struct Query {
  std::vector<Kind> Kinds;           // only items of these kinds
  std::string Folder;                // a folder id: only its items
  bool Subfolders = false;           // with Folder: its descendants' too
  std::vector<std::string> Folders;  // folder ids: items in any of them
  bool Uncategorized = false;        // only items in no folder
  bool Untagged = false;             // only items with no accepted tag
  std::string Tag;                   // a tag id: only items holding it accepted
  core::Time AddedSince{};           // only items added at or after it
  std::optional<rules::Rule> Rule;   // a smart folder's condition tree
  std::vector<std::string> HideFolders;  // items in any of them left out
  bool Trash = false;                    // the Trash instead of live items
  std::string Stack;                     // a stack id: only its members
  ArchiveScope Archived = ArchiveExclude;
  library::Sort Sort;
  bool Asc = false;    // reverses the sort's own direction
  int64_t Limit = 0;   // page size; 0 or less: no limit
  int64_t Offset = 0;  // rows skipped; negative counts as 0

  // Set by the library on every listing call, never by callers: the instant
  // relative dates of Rule count from (the zero time: the current time).
  core::Time now{};
  // Set only by the library's listing restricted to given ids: keeps the
  // planner from reading the folder and tag conditions through their index.
  bool picked = false;

  // Whether the listing is the default view that walks items_view: sorted by
  // added time (or an unknown name, or "manual") newest first, live,
  // unarchived, not picked, without folder, folders, tag, stack, kinds or a
  // rule with a condition.
  bool viewIndex() const;
  // " WHERE " and the conditions joined by " AND ", with their arguments in
  // order; always begins with the deleted-state condition.
  store::sqlitedb::Statement where() const;
  // " ORDER BY " and the order terms with their arguments, which follow the
  // condition's: stack order, or pinned first and then the manual or the
  // sorted order.
  store::sqlitedb::Statement order() const;
  // The sorted order after the pinned-first term: "random()" alone, or the
  // sort's expression and direction followed by ", rid" and the direction.
  std::string orderBy() const;
};

// The items of the listing in order, one page, read with scanItem on the read
// connection of the context. Failures: "items".
core::Result<std::vector<Item>> Items(const Library& lib,
                                      const core::Context& ctx, Query q);

// How many items the listing holds, paging and order ignored. Failures:
// "count".
core::Result<int64_t> Count(const Library& lib, const core::Context& ctx,
                            Query q);

// The number of items of a listing and the sum of their sizes.
struct ItemStats {
  int64_t Count = 0;
  int64_t Bytes = 0;

  bool operator==(const ItemStats&) const = default;
};

// How many items the listing holds and their total size (0 when none).
// Failures: "stats".
core::Result<ItemStats> Stats(const Library& lib, const core::Context& ctx,
                              Query q);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_QUERY_H_
