#include "textfile/doc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "contenthash/contenthash.h"
#include "core/fd.h"
#include "core/format.h"
#include "textfile/decode.h"

namespace lumbra::textfile {
namespace {

core::Error FileError(std::string_view op, const std::string& path, int err) {
  core::Error e(core::Sprintf("%s %s: %s", op, path,
                              std::generic_category().message(err)));
  return err == ENOENT ? e.WithCause(core::ErrNotFound) : e;
}

}  // namespace

core::Result<Doc> ReadDoc(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer forever.
  core::UniqueFD fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return core::Fail(FileError("open", path, errno));

  // One byte past the limit tells whether the file is longer.
  std::string bytes(kMaxDocBytes + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(FileError("read", path, errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);

  Doc doc;
  if (bytes.size() > kMaxDocBytes) {
    bytes.resize(kMaxDocBytes);
    doc.Cut = true;
  } else {
    doc.Hash = contenthash::HashBytes(bytes);
  }
  auto [text, encoding] = Decode(bytes, doc.Cut);
  doc.Text = std::move(text);
  doc.Encoding = encoding;
  return doc;
}

}  // namespace lumbra::textfile
