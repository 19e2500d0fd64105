// Linked items, whose file stays where the user keeps it: listing them,
// finding the item of a path, checking a file against what its item
// remembers (read again when it changed, found again near its old place when
// it moved, marked missing when it is gone), and pointing an item at a new
// path.
#ifndef LUMBRA_LIBRARY_INGEST_LINKED_H_
#define LUMBRA_LIBRARY_INGEST_LINKED_H_

#include <optional>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// The result of checking a linked item against its file.
using LinkState = int;
inline constexpr LinkState LinkSame = 0;     // nothing to report
inline constexpr LinkState LinkChanged = 1;  // the content changed, stored
inline constexpr LinkState LinkMoved = 2;    // found elsewhere
inline constexpr LinkState LinkMissing = 3;  // gone
inline constexpr LinkState LinkBack = 4;     // was missing, is back unchanged

// A check's outcome: its state and the item as it now stands.
struct LinkCheck {
  LinkState State = LinkSame;
  library::Item Item;
};

// Every linked item out of the Trash, by row, on the read connection for
// ctx. Failures: "linked items".
core::Result<std::vector<Item>> LinkedItems(Library& lib,
                                            const core::Context& ctx);

// The linked items out of the Trash among ids; none, without a query, for
// no ids. Failures: "linked items".
core::Result<std::vector<Item>> LinkedItemsIn(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& ids);

// The linked item out of the Trash whose abs_path is the path, on the
// writer connection; none for the empty path. Failures: "item by path".
core::Result<std::optional<Item>> ItemByPath(Library& lib,
                                             const core::Context& ctx,
                                             std::string_view path);

// CheckLinkedNear without a moment.
core::Result<LinkCheck> CheckLinked(Library& lib, const core::Context& ctx,
                                    const Item& item,
                                    LinkCheck* partial = nullptr);

// Checks a linked item of a trusted library against its file; any other
// item, or a library not trusted to read outside its folder, gives LinkSame
// with nothing touched.
//   - The file is there: the item's waits between searches are forgotten; a
//     missing mark is cleared and its failed AI runs forgotten (LinkBack); a
//     file of another size or time (in milliseconds) is read again
//     (refreshLinked), LinkChanged when its content changed.
//   - It is not (whatever the reason it cannot be examined): it is searched
//     for near its old place (lookFor; `moment`, when the caller saw it go,
//     lets the search run at once on listings taken since). Found: the item
//     points there (Relocate), LinkMoved. Not found: LinkMissing, and the
//     item is marked missing unless it was.
// On failure the error comes back with `*partial` (when given) holding the
// state reached and the item as it stood: a failed relocation leaves
// LinkMissing and the old path.
core::Result<LinkCheck> CheckLinkedNear(Library& lib, const core::Context& ctx,
                                        core::Time moment, const Item& item,
                                        LinkCheck* partial = nullptr);

// Points the linked item `id` at the file at path (made absolute) and reads
// the file again (refreshLinked). Errors: "relocate %s: not a linked item:
// %w" and "relocate %s: a linked file needs a path in UTF-8: %w"
// (core::ErrInvalidRequest), "relocate %s: %s lies in the library's folder:
// %w" (core::ErrInvalidRequest), the item's read, refreshLinked's.
core::Result<void> Relocate(Library& lib, const core::Context& ctx,
                            std::string_view id, std::string_view path);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_LINKED_H_
