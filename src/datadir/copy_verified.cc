#include "datadir/copy_verified.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "atomicfile/errors.h"
#include "atomicfile/file.h"
#include "core/format.h"

namespace lumbra::datadir {
namespace {

constexpr size_t kChunk = 256 * 1024;

using Digest = std::array<unsigned char, 32>;

// A running SHA-256 digest.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
  }
  void Add(const char* data, size_t n) {
    EVP_DigestUpdate(ctx_.get(), data, n);
  }
  Digest Sum() {
    Digest d{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_.get(), d.data(), &len);
    return d;
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

// Reads up to buf.size() bytes, retrying an interrupted call.
ssize_t ReadSome(int fd, std::vector<char>& buf) {
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n >= 0 || errno != EINTR) return n;
  }
}

core::Result<Digest> DigestOf(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return core::Fail(atomicfile::PathError("open", path, errno));
  atomicfile::File in(fd, path);
  Sha256 sha;
  std::vector<char> buf(kChunk);
  for (;;) {
    ssize_t n = ReadSome(in.Fd(), buf);
    if (n < 0) return core::Fail(atomicfile::PathError("read", path, errno));
    if (n == 0) break;
    sha.Add(buf.data(), static_cast<size_t>(n));
  }
  return sha.Sum();
}

}  // namespace

core::Result<int64_t> CopyVerified(const std::string& source,
                                   const std::string& target) {
  // O_NONBLOCK keeps a pipe put in the file's place from blocking the open;
  // it changes nothing for a regular file.
  int in_fd =
      ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (in_fd < 0) {
    return core::Fail(atomicfile::PathError("open", source, errno));
  }
  atomicfile::File in(in_fd, source);
  struct stat st;
  if (::fstat(in.Fd(), &st) != 0) {
    return core::Fail(atomicfile::PathError("stat", source, errno));
  }
  if (!S_ISREG(st.st_mode))
    return core::Fail(atomicfile::NotRegularError(source));

  // O_NOFOLLOW: a link in the target's place must not lead the copy to
  // overwrite the file it points at.
  int out_fd = ::open(target.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                      st.st_mode & 0777);
  if (out_fd < 0) {
    return core::Fail(atomicfile::PathError("open", target, errno));
  }
  atomicfile::File out(out_fd, target);

  Sha256 sha;
  int64_t copied = 0;
  std::optional<core::Error> failure;
  std::vector<char> buf(kChunk);
  for (;;) {
    ssize_t n = ReadSome(in.Fd(), buf);
    if (n < 0) {
      failure = atomicfile::PathError("read", source, errno);
      break;
    }
    if (n == 0) break;
    sha.Add(buf.data(), static_cast<size_t>(n));
    if (auto w =
            out.Write(std::string_view(buf.data(), static_cast<size_t>(n)));
        !w) {
      failure = w.error();
      break;
    }
    copied += n;
  }
  if (!failure) {
    if (auto r = atomicfile::FullSync(out); !r) failure = r.error();
  }
  if (auto r = out.Close(); !r && !failure) failure = r.error();
  if (failure) return core::Fail(*failure);

  const timespec times[2] = {st.st_mtim, st.st_mtim};
  (void)::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);

  auto written = DigestOf(target);
  if (!written) return core::Fail(written.error());
  if (*written != sha.Sum()) {
    return core::Fail(
        core::Sprintf("%s: the copy differs from the original", target));
  }
  return copied;
}

}  // namespace lumbra::datadir
