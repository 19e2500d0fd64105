// Which folders the watcher watches: the folders that hold linked files,
// merged into their parents where siblings share one, never into a broad
// folder or one that holds the library, and cut to the busiest few.
#ifndef LUMBRA_LINKWATCH_ROOTS_H_
#define LUMBRA_LINKWATCH_ROOTS_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra::linkwatch {

// Folders that never become a merged root.
struct Broad {
  std::string Home;     // the user's home folder; empty: none
  std::string Temp;     // the temporary folder, without a trailing "/"
  std::string Volumes;  // the folder where disks appear

  // From the environment ($HOME, $TMPDIR or "/tmp") and the volumes folder.
  static Broad FromEnv(std::string volumes);

  // True for the file-system root, a top-level folder, the volumes folder
  // and the top of each disk in it, the home folder and its "Library", and
  // the temporary folders.
  bool operator()(std::string_view folder) const;
};

// The roots to watch for folders holding `counts` present linked files:
// sibling folders merge into their parent, level by level, unless the parent
// is broad or is or holds library_dir (empty: none); when more than `most`
// remain, those with the most files are kept (ties by path). Sorted by path.
std::vector<std::string> RootsOf(const std::map<std::string, int>& counts,
                                 std::string_view library_dir, size_t most,
                                 const Broad& broad);

// The volumes folder of this user: "/run/media/$USER" when it exists, else
// "/media/$USER".
std::string DefaultVolumes();

}  // namespace lumbra::linkwatch

#endif  // LUMBRA_LINKWATCH_ROOTS_H_
