// The files a library reads outside its own folder (linked items, Live Photo
// motion files kept at an absolute path, linked versions): whether an item's
// file may be read, the places they lie in and which of those hold the
// private data of the system or of the user, and the retry of the work that
// failed while the library was not trusted to read them.
#ifndef LUMBRA_LIBRARY_INGEST_OUTSIDE_H_
#define LUMBRA_LIBRARY_INGEST_OUTSIDE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// A folder outside the library holding some of the files it reads.
struct Place {
  std::string Dir;         // the folder, cleaned
  int Files = 0;           // how many distinct files lie directly in it
  bool Sensitive = false;  // SensitiveDir(Dir)

  bool operator==(const Place&) const = default;
};

// The files a library reads outside its folder, by place.
struct Outside {
  int Files = 0;  // distinct files
  std::vector<Place> Places;

  // The files of the sensitive places.
  int Sensitive() const;

  bool operator==(const Outside&) const = default;
};

// True when the item is linked and the library is not trusted to read
// outside its folder; never for a managed item.
bool Blocked(const Library& lib, const Item& item);

// The absolute paths the library reads outside its folder, duplicates kept:
// the abs_path of linked items, the live of items whose motion file is kept
// by absolute path, the abs_path of linked versions; items in the Trash
// count. With ids, only those items' (none for an empty list, without a
// query). Values that are no absolute path or hold a NUL byte are left out.
// Failures: "outside paths".
core::Result<std::vector<std::string>> OutsidePaths(
    Library& lib, const core::Context& ctx,
    const std::optional<std::vector<std::string>>& ids = std::nullopt);

// Places of OutsidePaths over the whole library.
core::Result<Outside> OutsideOf(Library& lib, const core::Context& ctx);

// The distinct cleaned absolute paths among paths (others are left out),
// counted, and their folders: sensitive places first, then those with more
// files, then by folder in byte order.
Outside Places(const std::vector<std::string>& paths);

// True for a folder that holds private data of the system or the user: one
// of (or inside) "/etc", "/private", "/var", "/Library/Keychains", "/proc",
// "/sys", "/run" (but not the removable volumes under "/run/media"),
// "/root" and "/boot"; inside the user's home folder, the home folder
// itself, anything whose path below it begins with ".", and the mail,
// keychain, browser and application data folders of the home's Library.
// A folder inside the home folder is judged by the home's rules alone, so
// that a home kept under "/var" or "/root" is no sensitive place as a whole.
bool SensitiveDir(std::string_view folder);

// Run once the library is trusted: checks every linked item's file again
// (CheckLinked; a failure is logged "library: %s: %v" with the item id and
// the next follows), then queues the thumbnails that failed and forgets the
// failed AI runs of them all, and gives the linked items as they now stand.
// Stops with the context's error once it ends.
core::Result<std::vector<Item>> RetryOutside(Library& lib,
                                             const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_OUTSIDE_H_
