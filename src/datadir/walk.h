// A walk of a folder tree in name order that never follows links below the
// root, with every failure handed to the visitor to judge.
#ifndef LUMBRA_DATADIR_WALK_H_
#define LUMBRA_DATADIR_WALK_H_

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::datadir {

enum class EntryKind { kFolder, kFile, kLink, kOther };

// One entry met by Walk.
struct WalkEntry {
  std::string path;  // the root joined with rel
  std::string rel;   // relative to the root; "" for the root itself
  EntryKind kind = EntryKind::kOther;
  int64_t size = 0;
  timespec mtime{};
  mode_t mode = 0;
  // Set when the entry's status or, for a folder, its listing could not be
  // read; op is "lstat", "stat" or "open" and code the errno value.
  std::optional<core::Error> error;
  std::string op;
  int code = 0;
};

enum class WalkStep { kGo, kSkip };

// Called for each entry; kSkip on a folder leaves out everything in it, an
// error ends the walk with that error.
using WalkFunc = std::function<core::Result<WalkStep>(const WalkEntry&)>;

// Visits the root (a link there is followed), then each entry below it in
// byte order of names, a folder before what it holds. An entry whose status
// cannot be read is visited once with its error set; a folder that cannot be
// listed is visited a second time with the listing's error.
core::Result<void> Walk(std::string_view root, const WalkFunc& visit);

// The status of path without following a final link, as Walk reports it.
WalkEntry StatEntry(const std::string& path);

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_WALK_H_
