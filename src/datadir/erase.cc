#include "datadir/erase.h"

#include <stdlib.h>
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

// The path with the links of its folder resolved; the final name is kept,
// since a removal takes a link away without following it. "" when the folder
// cannot be resolved.
std::string RealParent(const std::string& clean) {
  if (clean.find('/') == std::string::npos) return "";
  char* real = ::realpath(core::Dir(clean).c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out(real);
  ::free(real);
  return core::Join(out, core::Base(clean));
}

// True when path lies inside the program's own folder (or is it, when
// or_same is set), both as written and with links resolved: a link inside
// that folder may lead to the user's files. A path whose folder cannot be
// resolved is not taken for the program's.
bool InsideOwn(std::string_view folder, std::string_view path, bool or_same) {
  auto inside = [or_same](const std::string& f, const std::string& p) {
    return or_same ? core::WithinOrSame(f, p) : core::Within(f, p);
  };
  const std::string f = core::CleanPath(folder);
  const std::string p = core::CleanPath(path);
  const std::string real_p = RealParent(p);
  if (real_p.empty() || !inside(f, p)) return false;
  // The folder itself may be a link: the link (path is the folder) or what
  // it leads to (path lies inside).
  if (inside(RealParent(f), real_p)) return true;
  char* real = ::realpath(f.c_str(), nullptr);
  if (real == nullptr) return false;
  const std::string real_f(real);
  ::free(real);
  return inside(real_f, real_p);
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
    bool ours = IsDataFolder(folder) || InsideOwn(h, folder, false) ||
                (cache && InsideOwn(*cache, folder, true));
    Note(RemoveFolder(folder, h, ours), folder);
  }

  Note(RemoveDataExcept(home), home);
  ::unlink(ControlPath(home, kLocationFile).c_str());
  ::unlink(ControlPath(home, kResetFile).c_str());
  core::Log(core::kInfo,
            "data: erased everything, as asked in Settings → Advanced");
}

}  // namespace lumbra::datadir
