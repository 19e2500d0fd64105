// Linked items whose file is where they say: finding the item of a path,
// and reading a linked file again when it changed or came back.
#ifndef LUMBRA_LIBRARY_INGEST_LINKED_H_
#define LUMBRA_LIBRARY_INGEST_LINKED_H_

#include <optional>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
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

// The linked item out of the Trash whose abs_path is the path, on the
// writer connection; none for the empty path. Failures: "item by path".
core::Result<std::optional<Item>> ItemByPath(Library& lib,
                                             const core::Context& ctx,
                                             std::string_view path);

// The check of a linked item whose file is in place: a missing mark is
// cleared (and failed AI runs forgotten): LinkBack; a file of another size
// or time is read again (refreshLinked): LinkChanged when its content
// changed. Items that are not linked, and libraries not trusted to read
// outside their folder, give LinkSame untouched. The item comes back as it
// now stands; on failure the state so far and the item as it was.
struct LinkCheck {
  LinkState State = LinkSame;
  library::Item Item;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_LINKED_H_
