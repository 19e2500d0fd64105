#include "library/lock.h"
#include "library/lock_internal.h"
#include "library/model/setlist_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "atomicfile/errors.h"
#include "atomicfile/read.h"
#include "core/format.h"
#include "core/log.h"

namespace lumbra::library {

namespace {

// The longest lock file content read back: a process id and then some.
constexpr int64_t kLockReadLimit = 64;

constexpr int kOpenFlags =
    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The process id written in a lock file; 0 when it cannot be read or is not
// a decimal number.
int64_t readHolder(const std::string& path) {
  auto text = atomicfile::ReadSmall(path, kLockReadLimit);
  if (!text) return 0;
  std::string_view s = *text;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.remove_suffix(1);
  int64_t pid = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), pid);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return 0;
  return pid;
}

core::Error notAFile(const std::string& path) {
  return core::Errorf("library: lock %s: not a file: %w", path,
                      core::ErrInvalidRequest);
}

}  // namespace

std::string LockedError::Text() const {
  std::string holder = "another Lumbra process";
  if (PID > 0) holder += core::Sprintf(" (pid %d)", PID);
  return core::Sprintf("library %q is open in %s: close it there first (%s)",
                       Name, holder, Path);
}

core::Error LockedError::ToError() const {
  return core::Error(Text()).WithDetails(*this).WithCause(core::ErrBusy);
}

void FileLock::release() {
  if (fd_ < 0) return;
  (void)::ftruncate(fd_, 0);
  (void)::flock(fd_, LOCK_UN);
  (void)::close(fd_);
  fd_ = -1;
}

core::Result<std::unique_ptr<FileLock>> acquireLock(std::string_view dir,
                                                    std::string_view name) {
  std::string path = std::string(dir) + "/" + std::string(kLockFile);
  int fd = ::open(path.c_str(), kOpenFlags, 0644);
  if (fd < 0 && errno == ELOOP) {
    // O_NOFOLLOW refuses a final symbolic link with ELOOP (its number differs
    // between systems, so only the constant is used). The link goes, never
    // what it points to.
    core::Log(core::kWarning,
              core::Sprintf("library: %s is a symbolic link: removed", path));
    if (::unlink(path.c_str()) != 0) {
      return core::Fail(atomicfile::PathError("remove", path, errno));
    }
    fd = ::open(path.c_str(), kOpenFlags | O_EXCL, 0644);
  }
  if (fd < 0) {
    int code = errno;
    // Some kinds fail the open before they can be asked about: a folder
    // opened for writing (EISDIR), and on Linux a socket or a device without
    // a driver (ENXIO).
    if (code == EISDIR || code == ENXIO) return core::Fail(notAFile(path));
    return core::Fail(atomicfile::PathError("open", path, code));
  }

  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return core::Fail(notAFile(path));
  }

  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int code = errno;
    if (code == EWOULDBLOCK) {
      ::close(fd);
      return core::Fail(LockedError{.Path = std::string(dir),
                                    .Name = std::string(name),
                                    .PID = readHolder(path)}
                            .ToError());
    }
    if (code != EOPNOTSUPP && code != ENOTSUP && code != ENOLCK) {
      ::close(fd);
      return core::Fail(
          core::Errorf("library: lock %s: %w", path,
                       atomicfile::PathError("flock", path, code)));
    }
    // A file system without locks: go on as though the lock were held.
  }

  // A holder empties the file when it lets go: a process id still there
  // belongs to one that never did.
  const bool crashed = ::fstat(fd, &st) == 0 && st.st_size > 0;
  std::string pid = std::to_string(::getpid());
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) !=
                                     static_cast<ssize_t>(pid.size())) {
    int code = errno;
    ::close(fd);
    return core::Fail(core::Errorf("library: lock %s: %w", path,
                                   atomicfile::PathError("write", path, code)));
  }
  return std::make_unique<FileLock>(fd, crashed);
}

}  // namespace lumbra::library
