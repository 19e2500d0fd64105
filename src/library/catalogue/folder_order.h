// The orders kept by hand: the manual order of the items in a folder (real
// positions, so that a move rewrites only the moved items) and the moving of
// several folders at once under a new parent.
#ifndef LUMBRA_LIBRARY_CATALOGUE_FOLDER_ORDER_H_
#define LUMBRA_LIBRARY_CATALOGUE_FOLDER_ORDER_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {

class Library;

// Below this step between moved items the whole folder is numbered again.
inline constexpr double kMinOrderStep = 1e-6;

// The folder's items out of the Trash (archived ones included) by position,
// then added time. Failures: "folder order".
core::Result<std::vector<std::string>> FolderOrder(const Library& lib,
                                                   const core::Context& ctx,
                                                   std::string_view folder_id);

// Moves the given items of the folder, in the given order, before the item
// `before` (empty, unknown or itself moved: at the end), spreading them
// evenly between the neighbours; when the step would fall below
// kMinOrderStep, a position would be exactly 0 or rounding would not keep
// the positions strictly between the neighbours, the whole folder is
// numbered 1, 2, 3, ... instead. Rewrites the sidecars of the items whose
// positions changed. "folder %s: the items are not in it: %w"
// (core::ErrNotFound) when none of them is in it; no ids do nothing.
core::Result<void> MoveInFolder(Library& lib, const core::Context& ctx,
                                std::string_view folder_id,
                                const std::vector<std::string>& ids,
                                std::string_view before);

// Sets one item's position in the folder; a position that is not a finite
// number is refused (core::ErrInvalidRequest). Failures: "folder order".
core::Result<void> SetFolderPosition(Library& lib, const core::Context& ctx,
                                     std::string_view folder_id,
                                     std::string_view item_id, double position);

// Moves the folders (in the given order, each once; a folder whose ancestor
// also moves stays inside it, unless its stored parents loop back to it) under the parent (empty: top level) before the
// sibling `before` (empty or unknown: at the end) and numbers the new
// siblings 0, 1, 2, .... "folder %s: %w" (core::ErrNotFound) for an unknown
// parent; "folder %s: cannot move into itself: %w"
// (core::ErrInvalidRequest) when the parent is a moved folder or lies below
// one. Failures: "folders".
core::Result<void> MoveFolders(Library& lib, const core::Context& ctx,
                               const std::vector<std::string>& ids,
                               std::string_view parent_id,
                               std::string_view before);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_FOLDER_ORDER_H_
