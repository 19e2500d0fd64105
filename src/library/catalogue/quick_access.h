// The quick access list of the sidebar: folders, smart folders and tags in
// the user's order, kept only in the library folder's quick-access.json. A
// library imported from Eagle starts with the Eagle library's list.
#ifndef LUMBRA_LIBRARY_CATALOGUE_QUICK_ACCESS_H_
#define LUMBRA_LIBRARY_CATALOGUE_QUICK_ACCESS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::library {

class Library;

// The file of the list inside the library folder.
inline constexpr std::string_view kQuickAccessFile = "quick-access.json";
// The largest quick-access.json read.
inline constexpr int64_t kQuickAccessLimit = 1 << 20;

// One entry of the list.
struct Pin {
  std::string Kind;  // "folder", "smart" or "tag"
  std::string ID;    // the folder's, smart folder's or tag's id

  bool operator==(const Pin&) const = default;
};

// The list: the file's "pins" when it exists; else, once, the entries of
// imported Eagle libraries (eaglePins) written with SetQuickAccess; else an
// empty list and no file. A file that is too large or no valid JSON gives
// its read error and nothing is seeded; a symbolic link or anything else but
// a regular file in its place is refused ("%s is a symbolic link: %w",
// core::ErrInvalidRequest) and left alone.
core::Result<std::vector<Pin>> QuickAccess(Library& lib,
                                           const core::Context& ctx);

// Writes the list ({"version": 1, "pins": [...]}) whole under the library's
// lock, then announces "quick". A symbolic link in the file's place is
// refused, never replaced; a failed write announces nothing.
core::Result<void> SetQuickAccess(Library& lib, const core::Context& ctx,
                                  const std::vector<Pin>& pins);

// Removes the entry of that kind and id and, when on, appends it at the end,
// reading and writing the list under one hold of the library's lock so that
// concurrent calls lose no edit (a missing file starts from eaglePins);
// then announces "quick". The read and write errors of QuickAccess and
// SetQuickAccess.
core::Result<void> SetPinned(Library& lib, const core::Context& ctx,
                             std::string_view kind, std::string_view id,
                             bool on);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_QUICK_ACCESS_H_
