#include "datadir/erase.h"

#include <unistd.h>

#include <string>

#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "datadir/folders.h"
#include "datadir/guard.h"
#include "datadir/remove.h"

namespace lumbra::datadir {
namespace {

// Failures of an erase are ignored, but a refusal means a control file named
// a folder that is not the program's, which is worth a line in the log.
void Note(const core::Result<void>& r, std::string_view folder) {
  if (!r && core::Is(r.error(), ErrNotData)) {
    core::Log(core::kWarning,
              core::Sprintf("data: left %s in place: %v", folder, r.error()));
  }
}

}  // namespace

void Erase(std::string_view home, const PendingReset& reset) {
  const std::string h = core::CleanPath(home);
  const Location loc = ReadLocation(home);
  if (!loc.Dir.empty()) {
    Note(RemoveFolder(loc.Dir, h, IsDataFolder(loc.Dir)), loc.Dir);
  }
  if (!loc.Previous.empty() && core::CleanPath(loc.Previous) != h) {
    Note(RemoveFolder(loc.Previous, h, IsDataFolder(loc.Previous)),
         loc.Previous);
  }

  const auto cache = CacheFolder();
  for (const std::string& folder : reset.Also) {
    if (folder.empty() || folder == "/") continue;
    bool ours = IsDataFolder(folder) || core::Within(h, folder) ||
                (cache && WithinOrSameReal(*cache, folder));
    Note(RemoveFolder(folder, h, ours), folder);
  }

  Note(RemoveDataExcept(home), home);
  ::unlink(ControlPath(home, kLocationFile).c_str());
  ::unlink(ControlPath(home, kResetFile).c_str());
  core::Log(core::kInfo,
            "data: erased everything, as asked in Settings → Advanced");
}

}  // namespace lumbra::datadir
