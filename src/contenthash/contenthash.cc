#include "contenthash/contenthash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "atomicfile/errors.h"
#include "core/fd.h"

namespace lumbra::contenthash {
namespace {

// The bytes read at a time while hashing a file.
constexpr size_t kChunk = 256 * 1024;

}  // namespace

struct SHA256::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

SHA256::SHA256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  // Without a digest context nothing could be hashed at all; there is no
  // sound way on from an allocation failure this small.
  if (state_->ctx == nullptr ||
      EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
}

SHA256::~SHA256() = default;

void SHA256::Update(std::string_view bytes) {
  if (bytes.empty()) return;
  EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

std::string SHA256::Hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->ctx, digest, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::string HashBytes(std::string_view bytes) {
  SHA256 sum;
  sum.Update(bytes);
  return std::string(kPrefix) + sum.Hex();
}

core::Result<std::string> HashFD(const core::Context& ctx, int fd,
                                 std::string_view name) {
  SHA256 sum;
  std::vector<char> buf(kChunk);
  for (;;) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(atomicfile::PathError("read", name, errno));
    }
    if (n == 0) break;
    sum.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  return std::string(kPrefix) + sum.Hex();
}

core::Result<std::string> HashFile(const core::Context& ctx,
                                   std::string_view path) {
  std::string p(path);
  // Without O_NONBLOCK, opening a pipe would wait for a writer forever.
  core::UniqueFD fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return core::Fail(atomicfile::PathError("open", p, errno));
  // A pipe or device has no fixed content to name: reading one would give a
  // hash of whatever happened to come (or nothing), never the file's.
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    return core::Fail(atomicfile::PathError("stat", p, errno));
  }
  if (!S_ISREG(st.st_mode)) return core::Fail(atomicfile::NotRegularError(p));
  return HashFD(ctx, fd.get(), p);
}

}  // namespace lumbra::contenthash
