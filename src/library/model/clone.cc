#include "library/model/clone.h"
#include "library/model/clone_internal.h"
#include "library/model/disk_ops_internal.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "atomicfile/errors.h"
#include "core/format.h"
#include "core/paths.h"
#include "diskguard/full.h"

namespace lumbra::library {

namespace {

// The bytes read and written at a time by a plain copy.
constexpr size_t kChunk = 1 << 20;

// The answers of a file system that cannot clone this pair of files (EBADF
// is what some give for open descriptors they cannot clone from).
bool cannotClone(int code) {
  return code == EOPNOTSUPP || code == ENOTTY || code == EXDEV ||
         code == EINVAL || code == ENOSYS || code == EBADF;
}

// Opens a regular file for reading without following a final link. The
// open does not wait: a pipe put in the file's place would otherwise hold it
// until a writer came; it is refused as not regular instead.
core::Result<int> openSource(const std::string& path, struct stat* st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return core::Fail(atomicfile::PathError("open", path, errno));
  if (::fstat(fd, st) != 0) {
    int code = errno;
    ::close(fd);
    return core::Fail(atomicfile::PathError("stat", path, code));
  }
  if (!S_ISREG(st->st_mode)) {
    ::close(fd);
    return core::Fail(atomicfile::NotRegularError(path));
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int code = errno;
    ::close(fd);
    return core::Fail(atomicfile::PathError("open", path, code));
  }
  return fd;
}

// Creates target for writing; it must not exist, and a link there is not
// followed (O_EXCL).
core::Result<int> createTarget(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return core::Fail(atomicfile::PathError("create", path, errno));
  return fd;
}

}  // namespace

core::Result<void> cloneOnly(const std::string& source,
                             const std::string& target) {
  struct stat st;
  auto in = openSource(source, &st);
  if (!in) return core::Fail(in.error());
  atomicfile::File src(*in, source);
  auto out = createTarget(target);
  if (!out) return core::Fail(out.error());
  atomicfile::File dst(*out, target);
  if (::ioctl(dst.Fd(), FICLONE, src.Fd()) != 0) {
    int code = errno;
    (void)dst.Close();
    ::unlink(target.c_str());
    core::Error err = atomicfile::PathError("clone", target, code);
    if (cannotClone(code)) err = err.WithCause(core::ErrNotSupported);
    return core::Fail(err);
  }
  if (auto r = dst.Close(); !r) {
    ::unlink(target.c_str());
    return r;
  }
  return {};
}

core::Result<void> CloneFile(const core::Context& ctx,
                             const std::string& source,
                             const std::string& target, const DiskOps& ops) {
  DiskOps all = withRealCalls(ops);
  if (all.clone(source, target)) return {};
  return copyFile(ctx, source, target, all);
}

core::Result<void> copyBytes(const core::Context& ctx, int in,
                             const std::string& in_path, atomicfile::File& out,
                             const std::function<void(int64_t)>& progress) {
  std::vector<char> buf(kChunk);
  int64_t copied = 0;
  for (;;) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(atomicfile::PathError("read", in_path, errno));
    }
    if (n == 0) return {};
    if (auto r = out.Write(std::string_view(buf.data(), n)); !r) return r;
    copied += n;
    if (progress) progress(copied);
  }
}

core::Result<void> copyFile(const core::Context& ctx, const std::string& source,
                            const std::string& target, const DiskOps& ops) {
  DiskOps all = withRealCalls(ops);
  struct stat probe;
  int64_t size = ::stat(source.c_str(), &probe) == 0 ? probe.st_size : 0;
  if (auto r = all.room(core::Dir(target), size); !r) return r;

  struct stat st;
  auto in = openSource(source, &st);
  if (!in) return core::Fail(in.error());
  atomicfile::File src(*in, source);
  auto out = createTarget(target);
  if (!out) return core::Fail(out.error());
  atomicfile::File dst(*out, target);

  std::optional<core::Error> failure;
  if (auto r = copyBytes(ctx, src.Fd(), source, dst, all.progress); !r) {
    failure = r.error();
  }
  if (!failure && ::fsync(dst.Fd()) != 0) {
    failure = atomicfile::PathError("sync", target, errno);
  }
  if (!failure) {
    const struct timespec times[2] = {st.st_mtim, st.st_mtim};
    if (::futimens(dst.Fd(), times) != 0) {
      failure = atomicfile::PathError("chtimes", target, errno);
    }
  }
  if (auto r = dst.Close(); !r && !failure) failure = r.error();
  if (failure) {
    ::unlink(target.c_str());
    return core::Fail(diskguard::Full(target, size, *failure));
  }
  return {};
}

}  // namespace lumbra::library
