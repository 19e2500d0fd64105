#include "datadir/remove.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "atomicfile/errors.h"
#include "core/format.h"
#include "core/paths.h"
#include "datadir/control.h"
#include "datadir/guard.h"

namespace lumbra::datadir {
namespace {

namespace fs = std::filesystem;

core::Result<void> RemoveAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return core::Fail(atomicfile::PathError("remove", path, ec.value()));
  return {};
}

}  // namespace

core::Result<void> RemoveDataExcept(std::string_view folder) {
  if (auto ok = CheckNotShared(folder); !ok) return ok;
  const std::string dir_path = core::CleanPath(folder);
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::vector<std::string> names;
  {
    std::unique_ptr<DIR, Closer> dir(::opendir(dir_path.c_str()));
    if (!dir) return core::Fail(atomicfile::PathError("open", dir_path, errno));
    while (struct dirent* d = ::readdir(dir.get())) {
      std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      if (name == kMoveFile || name == kResetFile || name == kLocationFile ||
          name == kInstanceLockFile) {
        continue;
      }
      names.emplace_back(name);
    }
  }
  std::optional<core::Error> first;
  for (const std::string& name : names) {
    if (auto r = RemoveAll(dir_path + "/" + name); !r && !first) {
      first = r.error();
    }
  }
  if (first) return core::Fail(*first);
  return {};
}

core::Result<void> RemoveFolder(std::string_view folder, std::string_view home,
                                bool is_data) {
  if (auto ok = CheckNotShared(folder); !ok) return ok;
  if (auto ok = CheckNotAbove(folder, home); !ok) return ok;
  struct stat st;
  if (::lstat(core::CleanPath(folder).c_str(), &st) != 0 && errno == ENOENT) {
    return {};
  }
  if (!is_data) {
    return core::Fail(
        core::Error(core::Sprintf("%s holds no data of Lumbra", folder))
            .WithCause(ErrNotData));
  }
  return RemoveAll(core::CleanPath(folder));
}

}  // namespace lumbra::datadir
