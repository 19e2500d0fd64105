// The entries of a data folder that a copy of it leaves out.
#ifndef LUMBRA_DATADIR_SKIP_H_
#define LUMBRA_DATADIR_SKIP_H_

#include <functional>
#include <string_view>

namespace lumbra::datadir {

// Decides on a path relative to the folder being walked ("a/b"): true leaves
// the entry out, a folder with everything in it.
using SkipFunc = std::function<bool(std::string_view rel)>;

// True when the entry is never copied: its first path element is "api-tmp",
// "api.json", one of the control files or their ".tmp" files, or, when
// skip_database is set, a name that begins with "kov.db".
bool SkipData(std::string_view rel, bool skip_database);

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_SKIP_H_
