#include "datadir/resolve.h"

#include <sys/stat.h>

#include "core/format.h"
#include "datadir/control.h"
#include "datadir/erase.h"
#include "datadir/move.h"

namespace lumbra::datadir {

core::Result<std::string> Resolve(std::string_view home) {
  if (auto reset = ReadPendingReset(home)) Erase(home, *reset);
  if (auto move = ReadPendingMove(home)) FinishMove(home, *move);

  const Location loc = ReadLocation(home);
  if (loc.Dir.empty()) return std::string(home);
  struct stat st;
  // A relative "dir" would depend on the working folder of the start.
  if (loc.Dir.front() == '/' && ::stat(loc.Dir.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    return loc.Dir;
  }
  return core::Fail(
      core::Error(core::Sprintf("the data folder %s (chosen in Settings → "
                                "Advanced) is not available: connect its "
                                "drive, or remove %s to start over in %s",
                                loc.Dir, ControlPath(home, kLocationFile),
                                home))
          .WithCause(core::ErrNotFound));
}

}  // namespace lumbra::datadir
