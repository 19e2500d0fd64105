// The content hash of the program: the text "sha256:" followed by the 64
// lower-case hexadecimal digits of the SHA-256 digest of the content. Every
// package that names content by its bytes (library items and versions, text
// documents) makes the text here, so that equal content always has one name.
#ifndef LUMBRA_CONTENTHASH_CONTENTHASH_H_
#define LUMBRA_CONTENTHASH_CONTENTHASH_H_

#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::contenthash {

// The prefix of every content hash.
inline constexpr std::string_view kPrefix = "sha256:";
// The length of a content hash: the prefix and 64 hexadecimal digits.
inline constexpr size_t kHashLength = kPrefix.size() + 64;

// A SHA-256 digest fed piece by piece.
class SHA256 {
 public:
  SHA256();
  ~SHA256();
  SHA256(const SHA256&) = delete;
  SHA256& operator=(const SHA256&) = delete;

  // Adds bytes to the digest.
  void Update(std::string_view bytes);
  // The 64 lower-case hexadecimal digits of the digest of everything added.
  // The digest is finished: Update must not be called afterwards.
  std::string Hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The content hash of bytes held in memory.
std::string HashBytes(std::string_view bytes);

// The content hash of what the open file descriptor yields from its current
// position to its end. Before every read the context is asked: a cancelled
// context ends the hash with its error. A failed read is "read <name>:
// <reason>". The descriptor stays open.
core::Result<std::string> HashFD(const core::Context& ctx, int fd,
                                 std::string_view name);

// The content hash of the whole file at path (a final link is followed). A
// file that cannot be opened or read gives the system's failure ("open
// <path>: <reason>", core::ErrNotFound for a missing file); anything but a
// regular file (a folder, pipe or device) gives atomicfile::NotRegularError;
// a cancelled context gives the context's error.
core::Result<std::string> HashFile(const core::Context& ctx,
                                   std::string_view path);

}  // namespace lumbra::contenthash

#endif  // LUMBRA_CONTENTHASH_CONTENTHASH_H_
