#include "datadir/target.h"

#include <dirent.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "core/format.h"
#include "core/paths.h"
#include "datadir/skip.h"

namespace lumbra::datadir {
namespace {

// The cleaned path with the links of its longest existing leading part
// resolved and the rest, not made yet, appended as written.
std::string Resolved(const std::string& clean) {
  std::string head = clean;
  std::string tail;
  for (;;) {
    if (char* real = ::realpath(head.c_str(), nullptr)) {
      std::string out(real);
      ::free(real);
      return core::Join(out, tail);
    }
    if (head.find('/') == std::string::npos || head == "/") return clean;
    tail = core::Join(core::Base(head), tail);
    head = core::Dir(head);
  }
}

}  // namespace

core::Result<void> CheckMoveTarget(std::string_view current,
                                   std::string_view target) {
  const std::string c = core::CleanPath(current);
  const std::string n = core::CleanPath(target);
  // Compared also with links resolved: a copy into the folder it copies
  // would go on until the disk is full.
  const std::string real_c = Resolved(c);
  const std::string real_n = Resolved(n);
  if (n == c || real_n == real_c)
    return core::Fail("that is the folder in use");
  if (core::Within(c, n) || core::Within(real_c, real_n)) {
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
