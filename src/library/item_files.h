// The files of an item on disk: the name its file takes inside its folder,
// the clone-or-copy that puts a file there, and the removal of an item's
// folder and thumbnails.
//
// The package's own helpers of the same subject are in item_files_internal.h.
#ifndef LUMBRA_LIBRARY_ITEM_FILES_H_
#define LUMBRA_LIBRARY_ITEM_FILES_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/disk_ops.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// The prefix of a file being written into an item folder; whatever carries
// it is a leftover of an interrupted write.
inline constexpr std::string_view kPartialPrefix = ".partial-";

// The base of the thumbnail of an item's own file when it shows a custom
// cover: the thumbnail base followed by ".own".
std::string OwnThumbBase(const Library& lib, std::string_view id);

// The picture an item's thumbnail is made from: its custom cover inside its
// folder when Cover is a local path, else its own file (FilePath).
std::string CoverPath(const Library& lib, const Item& item);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_ITEM_FILES_H_
