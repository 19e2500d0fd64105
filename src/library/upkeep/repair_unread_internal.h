// The library package's own helpers of the repair: what it does for an item
// whose item.json is there but cannot be read.
#ifndef LUMBRA_LIBRARY_UPKEEP_REPAIR_UNREAD_INTERNAL_H_
#define LUMBRA_LIBRARY_UPKEEP_REPAIR_UNREAD_INTERNAL_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/model/item.h"
#include "library/sidecar/sidecar.h"

namespace lumbra::library {

// The name of an item's sidecar inside its folder.
inline constexpr std::string_view kItemJSON = "item.json";

// <dir>/backup/kov-unread-<stamp>-<id>.json.
std::string unreadCopyPath(std::string_view dir, std::string_view stamp,
                           std::string_view id);

// Copies <dir>/items/<id>/item.json whole to unreadCopyPath, flushed, before
// anything may write the item's sidecar again. Failure: "library: repair:
// keeping %s: %w".
core::Result<void> keepUnread(std::string_view dir, std::string_view stamp,
                              std::string_view id);

// The item of the folder <dir>/items/<id> made as an import stages a file:
// the largest regular file directly in the folder (item.json and hidden
// files left out) gives kind and MIME type by detection, extension, file
// name, name (without the extension), size, hash and modification time; the
// item is managed, added and updated `now`. A folder without such a file
// gives an item of kind "other" named by its id, marked missing.
Item itemFromFolder(const core::Context& ctx, std::string_view dir,
                    std::string_view id, core::Time now);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_REPAIR_UNREAD_INTERNAL_H_
