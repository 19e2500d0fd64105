#include "atomicfile/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "atomicfile/errors.h"

namespace lumbra::atomicfile {

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

core::Result<void> File::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(PathError("write", path_, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

core::Result<void> File::Close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  // The descriptor is gone after close even when it reports a failure, so
  // it is never closed twice.
  if (::close(fd) != 0 && errno != EINTR) {
    return core::Fail(PathError("close", path_, errno));
  }
  return {};
}

core::Result<void> FullSync(File& file) {
  while (::fsync(file.Fd()) != 0) {
    if (errno == EINTR) continue;
    return core::Fail(PathError("sync", file.Path(), errno));
  }
  return {};
}

core::Result<void> SyncVolume(std::string_view path) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::Fail(PathError("open", p, errno));
  File f(fd, p);
  if (::syncfs(fd) != 0) return core::Fail(PathError("syncfs", p, errno));
  return f.Close();
}

}  // namespace lumbra::atomicfile
