// Reading a plain-text document for the text viewer.
#ifndef LUMBRA_TEXTFILE_DOC_H_
#define LUMBRA_TEXTFILE_DOC_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "textfile/encoding.h"

namespace lumbra::textfile {

// The most of a document that is read: 1 MiB.
inline constexpr size_t kMaxDocBytes = 1 << 20;

// A document read for display.
struct Doc {
  // The decoded text, UTF-8.
  std::string Text;
  // The file was longer than kMaxDocBytes and only its first kMaxDocBytes
  // were read.
  bool Cut = false;
  // The encoding the file was read in.
  textfile::Encoding Encoding = textfile::Encoding::kUTF8;
  // "sha256:" and the 64 lower-case hex digits of the SHA-256 of the file's
  // bytes; empty when Cut.
  std::string Hash;
};

// The document at path: at most its first kMaxDocBytes, decoded by Decode.
// Fails only when the file cannot be opened or read (a missing file wraps
// core::ErrNotFound).
core::Result<Doc> ReadDoc(const std::string& path);

}  // namespace lumbra::textfile

#endif  // LUMBRA_TEXTFILE_DOC_H_
