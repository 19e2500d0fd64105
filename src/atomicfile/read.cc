#include "atomicfile/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "atomicfile/errors.h"
#include "atomicfile/file.h"
#include "core/format.h"

namespace lumbra::atomicfile {
namespace {

// limit + 1, the most a bounded read takes in, kept from overflowing.
int64_t ReadCap(int64_t limit) {
  if (limit < 0) return 0;
  if (limit == std::numeric_limits<int64_t>::max()) return limit;
  return limit + 1;
}

// Reads at most cap bytes; size_hint (the size seen before) saves regrowing.
core::Result<std::string> ReadUpTo(const File& file, int64_t cap,
                                   int64_t size_hint) {
  std::string out;
  out.reserve(static_cast<size_t>(std::clamp<int64_t>(size_hint, 0, cap)));
  char buf[64 * 1024];
  while (static_cast<int64_t>(out.size()) < cap) {
    size_t want = static_cast<size_t>(
        std::min<int64_t>(sizeof(buf), cap - static_cast<int64_t>(out.size())));
    ssize_t n = ::read(file.Fd(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(PathError("read", file.Path(), errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

core::Error SizeRefusal(std::string_view path, int64_t size) {
  return core::Errorf("%s: %d bytes: %w", path, size, ErrTooLarge);
}

core::Error GrowthRefusal(std::string_view path, int64_t limit) {
  return core::Errorf("%s: over %d bytes: %w", path, limit, ErrTooLarge);
}

// The shared steps of ReadSmall and ReadCapped: the path is looked at and
// opened without following a final link, and checked again once open, since
// it may have been swapped between the look and the open.
core::Result<std::string> ReadNoFollow(std::string_view path, int64_t limit,
                                       bool refuse_size) {
  const std::string p(path);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) {
    return core::Fail(PathError("lstat", p, errno));
  }
  if (!S_ISREG(st.st_mode)) return core::Fail(NotRegularError(p));
  if (refuse_size && st.st_size > limit) {
    return core::Fail(SizeRefusal(p, st.st_size));
  }

  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return core::Fail(NotRegularError(p));
    return core::Fail(PathError("open", p, errno));
  }
  File file(fd, p);
  if (::fstat(fd, &st) != 0) return core::Fail(PathError("stat", p, errno));
  if (!S_ISREG(st.st_mode)) return core::Fail(NotRegularError(p));

  auto data = ReadUpTo(file, ReadCap(limit), st.st_size);
  if (!data) return data;
  if (refuse_size && static_cast<int64_t>(data->size()) > limit) {
    return core::Fail(GrowthRefusal(p, limit));
  }
  return data;
}

}  // namespace

core::Result<std::string> ReadSmall(std::string_view path, int64_t limit) {
  return ReadNoFollow(path, limit, /*refuse_size=*/true);
}

core::Result<std::string> ReadCapped(std::string_view path, int64_t limit) {
  return ReadNoFollow(path, limit, /*refuse_size=*/false);
}

core::Result<std::string> ReadRegular(std::string_view path, int64_t limit) {
  const std::string p(path);
  // O_NONBLOCK: opening a pipe that has no writer must not wait for one.
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return core::Fail(PathError("open", p, errno));
  File file(fd, p);
  struct stat st;
  if (::fstat(fd, &st) != 0) return core::Fail(PathError("stat", p, errno));
  if (!S_ISREG(st.st_mode)) return core::Fail(NotRegularError(p));
  if (st.st_size > limit) return core::Fail(SizeRefusal(p, st.st_size));

  auto data = ReadUpTo(file, ReadCap(limit), st.st_size);
  if (!data) return data;
  if (static_cast<int64_t>(data->size()) > limit) {
    return core::Fail(GrowthRefusal(p, limit));
  }
  return data;
}

core::Result<int> OpenRegular(std::string_view path, bool no_follow) {
  const std::string p(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC |
                                 (no_follow ? O_NOFOLLOW : 0));
  if (fd < 0) return core::Fail(PathError("open", p, errno));
  auto fail = [fd](core::Error err) {
    ::close(fd);
    return core::Fail(std::move(err));
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(PathError("stat", p, errno));
  if (!S_ISREG(st.st_mode)) return fail(NotRegularError(p));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(PathError("fcntl", p, errno));
  }
  return fd;
}

}  // namespace lumbra::atomicfile
