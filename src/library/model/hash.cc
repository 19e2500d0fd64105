#include "library/model/hash.h"
#include "library/model/hash_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "atomicfile/errors.h"
#include "core/fd.h"
#include "core/format.h"

namespace lumbra::library {
namespace {

// Adds `count` bytes of the file from `offset` to the digest. A file that
// ends sooner fails: it changed since its size was read.
core::Result<void> digestRange(contenthash::SHA256& sum, int fd,
                               const std::string& path, int64_t offset,
                               int64_t count) {
  std::vector<char> buf(static_cast<size_t>(count));
  size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got,
                        static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(atomicfile::PathError("read", path, errno));
    }
    if (n == 0) {
      return core::Fail(
          core::Error(core::Sprintf("read %s: unexpected end of file", path)));
    }
    got += static_cast<size_t>(n);
  }
  sum.Update(std::string_view(buf.data(), buf.size()));
  return {};
}

std::array<std::string_view, 3> fingerprintParts(std::string_view fp,
                                                 bool* ok) {
  std::array<std::string_view, 3> parts;
  size_t a = fp.find(':');
  size_t b = a == std::string_view::npos ? a : fp.find(':', a + 1);
  *ok = b != std::string_view::npos;
  if (!*ok) return parts;
  parts[0] = fp.substr(0, a);
  parts[1] = fp.substr(a + 1, b - a - 1);
  parts[2] = fp.substr(b + 1);  // any further ":" belongs to the digest part
  return parts;
}

}  // namespace

const core::Error& errFileChanged() {
  static const core::Error kChanged =
      core::Errorf("the file changed while it came in: %w", core::ErrBusy);
  return kChanged;
}

core::Result<std::string> hashNoFollow(const core::Context& ctx,
                                       std::string_view path,
                                       const struct stat& before) {
  std::string p(path);
  auto changed = [&] {
    return core::Fail(core::Errorf("%s: %w", p, errFileChanged()));
  };
  // O_NONBLOCK: a pipe put in the file's place must not hold the open up.
  core::UniqueFD fd(::open(p.c_str(),
               O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return changed();
  struct stat now;
  if (::fstat(fd.get(), &now) != 0 || now.st_dev != before.st_dev ||
      now.st_ino != before.st_ino || !S_ISREG(now.st_mode)) {
    return changed();
  }
  return contenthash::HashFD(ctx, fd.get(), p);
}

core::Result<void> checkCopy(const core::Context& ctx, std::string_view path,
                             std::string_view expected) {
  std::string p(path);
  struct stat info;
  if (::lstat(p.c_str(), &info) != 0) {
    return core::Fail(atomicfile::PathError("lstat", p, errno));
  }
  if (!S_ISREG(info.st_mode)) {
    // Not the busy error: a copy that is no file will not become one when
    // the job is retried.
    return core::Fail(core::Error("the copy is not a regular file: " +
                                  errFileChanged().Message()));
  }
  auto hash = HashFile(ctx, p);
  if (!hash) return core::Fail(hash.error());
  if (*hash != expected) return core::Fail(errFileChanged());
  return {};
}

core::Result<std::string> Fingerprint(std::string_view path) {
  std::string p(path);
  core::UniqueFD fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return core::Fail(atomicfile::PathError("open", p, errno));
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    return core::Fail(atomicfile::PathError("stat", p, errno));
  }
  // A pipe or device has no size to go by: its "fingerprint" would be that
  // of no bytes, and would match an empty file the library knows.
  if (!S_ISREG(info.st_mode)) {
    return core::Fail(atomicfile::NotRegularError(p));
  }
  auto digest = headTail(fd.get(), p, info.st_size);
  if (!digest) return core::Fail(digest.error());
  int64_t mod_ms = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 +
                   static_cast<int64_t>(info.st_mtim.tv_nsec) / 1'000'000;
  return core::Sprintf("%d:%d:%s", static_cast<int64_t>(info.st_size), mod_ms,
                       *digest);
}

core::Result<std::string> headTail(int fd, std::string_view path,
                                   int64_t size) {
  std::string p(path);
  contenthash::SHA256 sum;
  // The head, then the rest up to 128 KiB, or the last 64 KiB beyond that:
  // no byte is digested twice.
  auto head = digestRange(sum, fd, p, 0, std::min(size, kFingerprintEnd));
  if (!head) return core::Fail(head.error());
  if (size > 2 * kFingerprintEnd) {
    auto tail = digestRange(sum, fd, p, size - kFingerprintEnd, kFingerprintEnd);
    if (!tail) return core::Fail(tail.error());
  } else if (size > kFingerprintEnd) {
    auto rest = digestRange(sum, fd, p, kFingerprintEnd, size - kFingerprintEnd);
    if (!rest) return core::Fail(rest.error());
  }
  return sum.Hex();
}

bool SameContentFingerprint(std::string_view a, std::string_view b) {
  bool ok_a = false;
  bool ok_b = false;
  auto pa = fingerprintParts(a, &ok_a);
  auto pb = fingerprintParts(b, &ok_b);
  if (!ok_a || !ok_b) return false;
  return pa[0] == pb[0] && pa[2] == pb[2];
}

}  // namespace lumbra::library
