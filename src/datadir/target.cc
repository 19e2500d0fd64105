#include "datadir/target.h"

#include <dirent.h>

#include <memory>
#include <string>

#include "core/format.h"
#include "core/paths.h"
#include "datadir/skip.h"

namespace lumbra::datadir {

core::Result<void> CheckMoveTarget(std::string_view current,
                                   std::string_view target) {
  const std::string c = core::CleanPath(current);
  const std::string n = core::CleanPath(target);
  if (n == c) return core::Fail("that is the folder in use");
  if (core::Within(c, n)) {
    return core::Fail("the new folder cannot be inside the current one");
  }
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, Closer> dir(::opendir(n.c_str()));
  if (!dir) return {};
  while (struct dirent* d = ::readdir(dir.get())) {
    std::string_view name = d->d_name;
    if (name == "." || name == ".." || name == ".DS_Store") continue;
    if (SkipData(name, false)) continue;
    return core::Fail(core::Sprintf("%s is not empty", n));
  }
  return {};
}

}  // namespace lumbra::datadir
