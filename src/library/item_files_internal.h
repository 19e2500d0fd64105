// The library package's own helpers beside item_files.h, for its files only.
#ifndef LUMBRA_LIBRARY_ITEM_FILES_INTERNAL_H_
#define LUMBRA_LIBRARY_ITEM_FILES_INTERNAL_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/clone.h"
#include "library/model/disk_ops.h"
#include "library/model/item.h"
#include "library/item_files.h"

namespace lumbra::library {

// The name a file with this base name takes inside an item folder: the base
// name made valid UTF-8 the way item.json writes it (each invalid byte
// U+FFFD, core::ToValidUTF8), so that the name item.json holds is the name on
// disk; "_" put before it when it is "item.json", "versions" or
// "attachments" (in any ASCII letter case, so that on a volume that ignores
// case the file can never take the sidecar's or a reserved folder's place)
// or begins with "."; and past 255 bytes its stem cut between characters,
// the extension (from the last ".") kept, or the whole name cut when the
// extension leaves no room for the stem.
std::string storedName(std::string_view base);

// The temporary path of a write of dest: dest's folder, kPartialPrefix and
// dest's base name, cut at a character boundary so that the name stays
// within 255 bytes.
std::string partialPath(std::string_view dest);

// Puts a copy of the regular file source at dest: clones or copies it
// (CloneFile with ops) to partialPath(dest), after removing whatever lies
// there, then renames it to dest. On failure the temporary file is removed
// and nothing is left at dest by this call.
core::Result<void> cloneInto(const core::Context& ctx,
                             const std::string& source, const std::string& dest,
                             const DiskOps& ops = {});

// Puts a copy of the regular file source at dest as CopyHashed makes it (one
// read of the source, hashed as it is written; errFileChanged when the
// source changed meanwhile; a final link not followed when no_follow),
// through partialPath(dest) as cloneInto does, and gives what was stored.
// Nothing is synced. On failure nothing is left at dest by this call.
core::Result<StoredCopy> copyInto(const core::Context& ctx,
                                  const std::string& source,
                                  const std::string& dest, bool no_follow,
                                  const DiskOps& ops = {});

// Removes the item's thumbnail files: the thumbnail base with ".jpg", ".png"
// and the item's thumbnail extension, its own-file thumbnails and its large
// thumbnails. Errors are ignored.
void removeThumb(const Library& lib, const Item& item);

// Removes every file of the item with this id: its folder with all it holds,
// its thumbnails (ThumbBase with ".jpg" and ".png"), its own-file and its
// large thumbnails. Nothing for an invalid id; errors are ignored.
void removeItemFiles(const Library& lib, std::string_view id);

// Removes the large thumbnails of the item: the regular files of its
// thumbnail folder named after its thumbnail base, ".hi-" and anything,
// ending in ".jpg" or ".png". Errors are ignored.
void removeHiThumbs(const Library& lib, std::string_view id);

// Removes OwnThumbBase with ".jpg" and ".png"; errors are ignored.
void removeOwnThumb(const Library& lib, std::string_view id);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_ITEM_FILES_INTERNAL_H_
