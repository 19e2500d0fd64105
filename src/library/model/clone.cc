#include "library/model/clone.h"
#include "library/model/clone_internal.h"
#include "library/model/disk_ops_internal.h"
#include "library/model/hash_internal.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "atomicfile/errors.h"
#include "contenthash/contenthash.h"
#include "core/format.h"
#include "core/paths.h"
#include "diskguard/full.h"

namespace lumbra::library {

namespace {

// The bytes read and written at a time by a plain copy.
constexpr size_t kChunk = 1 << 20;
// How much of a copy is written before the device is asked to start on it.
constexpr int64_t kWriteback = int64_t{8} << 20;

// The answers of a file system that cannot clone this pair of files (EBADF
// is what some give for open descriptors they cannot clone from).
bool cannotClone(int code) {
  return code == EOPNOTSUPP || code == ENOTTY || code == EXDEV ||
         code == EINVAL || code == ENOSYS || code == EBADF;
}

// Opens a regular file for reading, following a final link only when
// `follow`. The open does not wait: a pipe put in the file's place would
// otherwise hold it until a writer came; it is refused as not regular
// instead.
core::Result<int> openSource(const std::string& path, bool follow,
                             struct stat* st) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!follow) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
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
  int now = ::fcntl(fd, F_GETFL);
  if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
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

// Makes the new file target a clone of the open file src; see cloneOnly.
core::Result<void> cloneFrom(const atomicfile::File& src,
                             const std::string& target) {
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

// The one chunk loop of every copy and hash here: reads `in` to its end,
// adding each chunk to sum and writing it to out (each when given). Before
// each read a done ctx ends it with its error; after each chunk progress
// (when set) gets the bytes so far. Gives the bytes read.
core::Result<int64_t> pump(const core::Context& ctx, int in,
                           const std::string& in_path, atomicfile::File* out,
                           contenthash::SHA256* sum,
                           const std::function<void(int64_t)>& progress) {
  std::vector<char> buf(kChunk);
  int64_t copied = 0;
  int64_t handed = 0;  // bytes of out already handed to the device
  for (;;) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(atomicfile::PathError("read", in_path, errno));
    }
    if (n == 0) return copied;
    std::string_view chunk(buf.data(), static_cast<size_t>(n));
    if (sum != nullptr) sum->Update(chunk);
    if (out != nullptr) {
      if (auto r = out->Write(chunk); !r) return core::Fail(r.error());
    }
    copied += n;
    if (out != nullptr && copied - handed >= kWriteback) {
      // The device starts on what was written while the copy goes on, so
      // that the flush that makes the copy durable has little left to wait
      // for. Only a hint: a failure is seen by that flush.
      (void)::sync_file_range(out->Fd(), handed, copied - handed,
                              SYNC_FILE_RANGE_WRITE);
      handed = copied;
    }
    if (progress) progress(copied);
  }
}

// The byte copy of the open regular file src (st its information) to the
// new file target: the guard's room for its size, the chunks (added to sum
// when given), a sync when asked, src's modification time. Gives the bytes
// copied. On failure target is removed and a full disk gives the guard's
// low-space error.
core::Result<int64_t> copyOpen(const core::Context& ctx,
                               const atomicfile::File& src,
                               const struct stat& st,
                               const std::string& target, const DiskOps& all,
                               bool sync, contenthash::SHA256* sum) {
  const int64_t size = st.st_size;
  if (auto r = all.room(core::Dir(target), size); !r) {
    return core::Fail(r.error());
  }
  auto out = createTarget(target);
  if (!out) return core::Fail(out.error());
  atomicfile::File dst(*out, target);

  std::optional<core::Error> failure;
  auto copied = pump(ctx, src.Fd(), src.Path(), &dst, sum, all.progress);
  if (!copied) failure = copied.error();
  if (!failure && sync && ::fsync(dst.Fd()) != 0) {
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
  return *copied;
}

// The content of the file at path added to sum; gives the bytes read.
core::Result<int64_t> digestFile(const core::Context& ctx,
                                 const std::string& path,
                                 contenthash::SHA256& sum) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return core::Fail(atomicfile::PathError("open", path, errno));
  atomicfile::File file(fd, path);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return pump(ctx, fd, path, nullptr, &sum, nullptr);
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when two looks at one open file see the same version of it.
bool sameVersion(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && sameTime(a.st_mtim, b.st_mtim) &&
         sameTime(a.st_ctim, b.st_ctim);
}

}  // namespace

core::Result<void> cloneOnly(const std::string& source,
                             const std::string& target) {
  struct stat st;
  auto in = openSource(source, /*follow=*/false, &st);
  if (!in) return core::Fail(in.error());
  atomicfile::File src(*in, source);
  return cloneFrom(src, target);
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
  auto copied = pump(ctx, in, in_path, &out, nullptr, progress);
  if (!copied) return core::Fail(copied.error());
  return {};
}

core::Result<void> copyFile(const core::Context& ctx, const std::string& source,
                            const std::string& target, const DiskOps& ops) {
  struct stat st;
  auto in = openSource(source, /*follow=*/false, &st);
  if (!in) return core::Fail(in.error());
  atomicfile::File src(*in, source);
  auto copied =
      copyOpen(ctx, src, st, target, withRealCalls(ops), /*sync=*/true, nullptr);
  if (!copied) return core::Fail(copied.error());
  return {};
}

core::Result<StoredCopy> CopyHashed(const core::Context& ctx,
                                    const std::string& source,
                                    const std::string& target, bool no_follow,
                                    const DiskOps& ops) {
  auto changed = [&] {
    return core::Fail(core::Errorf("%s: %w", source, errFileChanged()));
  };
  struct stat before;
  auto in = openSource(source, /*follow=*/!no_follow, &before);
  if (!in) {
    if (no_follow) return changed();
    return core::Fail(in.error());
  }
  atomicfile::File src(*in, source);
  ::posix_fadvise(src.Fd(), 0, 0, POSIX_FADV_SEQUENTIAL);

  contenthash::SHA256 sum;
  // Without a clone of their own, callers get the clone of the very file
  // opened above, not of whatever the path names by now.
  bool cloned = ops.clone ? ops.clone(source, target).has_value()
                          : cloneFrom(src, target).has_value();
  core::Result<int64_t> stored =
      cloned ? digestFile(ctx, target, sum)
             : copyOpen(ctx, src, before, target, withRealCalls(ops),
                        /*sync=*/false, &sum);
  if (!stored) {
    // A failed byte copy has removed its target already, and one that could
    // not create it must not remove a file that stood there.
    if (cloned) ::unlink(target.c_str());
    return core::Fail(stored.error());
  }

  struct stat after;
  bool same = ::fstat(src.Fd(), &after) == 0 && sameVersion(before, after) &&
              *stored == before.st_size;
  if (same && cloned) {
    // A clone made by path must have been made of the file opened here.
    struct stat named;
    int got = no_follow ? ::lstat(source.c_str(), &named)
                        : ::stat(source.c_str(), &named);
    same = got == 0 && named.st_dev == before.st_dev &&
           named.st_ino == before.st_ino;
  }
  if (!same) {
    ::unlink(target.c_str());
    return changed();
  }
  return StoredCopy{.Hash = std::string(contenthash::kPrefix) + sum.Hex(),
                    .Size = *stored};
}

}  // namespace lumbra::library
