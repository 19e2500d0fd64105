// The library package's own helpers beside links.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_LINKS_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_LINKS_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/timeutil.h"
#include "library/model/links.h"

namespace lumbra::library {

// True for a local path: not empty, no NUL byte, not absolute, and staying
// inside the folder it is relative to once "." and ".." are resolved
// ("a/../b" is local, "../b" and "a/../../b" are not).
bool localPath(std::string_view path);

// True for a linked path: not empty, beginning with "/", no NUL byte.
bool linkedPath(std::string_view path);

// True when the path itself is a symbolic link (false when it cannot be
// examined).
bool isLink(std::string_view path);

// The error of a path that is not a file of an item's folder: "library: not
// a file of the item's folder: %w" (core::ErrInvalidRequest).
core::Error notItemFile();

// Checks that path lies inside base and that, walking from base one element
// at a time, no element is a symbolic link ("%s is a symbolic link: %w" with
// the path up to it). When required, every element must exist and the last
// be a regular file ("%s is not a file: %w"); otherwise a missing last
// element ends the walk well. A path outside base gives notItemFile(); other
// failures to examine an element are returned as they come.
core::Result<void> noLinks(std::string_view base, std::string_view path,
                           bool required);

// Checks the library folder `dir` when it is opened or repaired: "items",
// "kov.db", "kov.db-wal" or "kov.db-shm" as a symbolic link fails with
// "library: %s: %s is a symbolic link, which a library may not hold: %w"
// (core::ErrInvalidRequest); "thumbs" or "backup" as a symbolic link is
// renamed (the link, never what it points to) to the name, ".link-" and
// `now` in local time as YYYYMMDD-hhmmss, logged, and returned in the list.
// A failed rename: "library: %s: moving the symbolic link %s aside: %w".
core::Result<std::vector<MovedLink>> checkLinks(std::string_view dir,
                                                core::Time now);

// True for a stack reference the library accepts: an empty stack id, or 26
// digits and capital letters, and a position of at most 500.
bool validStack(std::string_view stack_id, int64_t stack_pos);

// Checks and repairs an item read from the database or a sidecar, and gives
// the names of the fields dropped: "id" (not usable as a path element: the
// item is marked missing, the id kept), "absPath" of a linked item or
// "relPath" of any other (not a linked or local path: emptied, missing),
// "cover" (not local: emptied), "live" (neither local nor linked: emptied),
// "stack" (an invalid stack reference: stack id emptied, position 0). An
// item without a stack id gets position 0.
std::vector<std::string> checkItem(Item& item);

// Checks a version read from the database or a sidecar: a linked version's
// absPath must be a linked path, any other version's relPath a local path.
// A failing path is emptied and the result is false.
bool checkVersion(Version& version);

// Logs, once per process for each source file, item and field: "library:
// item %q in %s: %s names a file it may not (outside its folder, or not a
// path): ignored". The source is "kov.db" or "item.json".
void logDropped(std::string_view source, std::string_view item_id,
                const std::vector<std::string>& fields);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_LINKS_INTERNAL_H_
