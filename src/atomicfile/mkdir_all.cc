#include "atomicfile/mkdir_all.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "atomicfile/errors.h"

namespace lumbra::atomicfile {

core::Result<void> MkdirAll(std::string_view path, mode_t mode) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return {};

  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return core::Fail(PathError("mkdir", p, ENOTDIR));
  }

  // Parents first; the root and "." always exist.
  size_t slash = p.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto r = MkdirAll(std::string_view(p).substr(0, slash), mode); !r) {
      return r;
    }
  }

  if (::mkdir(p.c_str(), mode) != 0) {
    int code = errno;
    // Another writer may have made it in the meantime.
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return core::Fail(PathError("mkdir", p, code));
  }
  return {};
}

}  // namespace lumbra::atomicfile
