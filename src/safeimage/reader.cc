#include "safeimage/reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/format.h"

namespace lumbra::safeimage {

core::Result<int64_t> Reader::Seek(int64_t, Whence) {
  return core::Fail(
      core::WrapAs(core::ErrNotSupported, "safeimage: reader cannot seek"));
}

core::Result<size_t> BytesReader::Read(char* buf, size_t size) {
  const auto end = static_cast<int64_t>(data_.size());
  if (pos_ >= end) return 0;
  const size_t n = std::min(size, static_cast<size_t>(end - pos_));
  std::memcpy(buf, data_.data() + pos_, n);
  pos_ += static_cast<int64_t>(n);
  return n;
}

core::Result<int64_t> BytesReader::Seek(int64_t offset, Whence whence) {
  int64_t base = 0;
  if (whence == Whence::kCurrent) base = pos_;
  if (whence == Whence::kEnd) base = static_cast<int64_t>(data_.size());
  // Positions past the end are allowed, as for files: reads there find the end.
  if (offset < -base || offset > INT64_MAX - base) {
    return core::Fail(core::WrapAs(
        core::ErrInvalidRequest,
        core::Sprintf("safeimage: seek to %d + %d", base, offset)));
  }
  pos_ = base + offset;
  return pos_;
}

core::Result<size_t> FileReader::Read(char* buf, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buf, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) {
      return core::Fail(
          core::Sprintf("read %s: %s", name_, std::strerror(errno)));
    }
  }
}

core::Result<int64_t> FileReader::Seek(int64_t offset, Whence whence) {
  const int how = whence == Whence::kStart     ? SEEK_SET
                  : whence == Whence::kCurrent ? SEEK_CUR
                                               : SEEK_END;
  const off_t pos = ::lseek(fd_, offset, how);
  if (pos < 0) {
    const core::Error err(
        core::Sprintf("seek %s: %s", name_, std::strerror(errno)));
    return core::Fail(errno == ESPIPE ? err.WithCause(core::ErrNotSupported)
                                      : err);
  }
  return static_cast<int64_t>(pos);
}

}  // namespace lumbra::safeimage
