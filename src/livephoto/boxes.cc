#include "livephoto/boxes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumbra::livephoto::internal {

core::Result<std::string> Source::ReadFull(int64_t off, int64_t n) const {
  auto got = ReadAt(off, n);
  if (!got) return got;
  if (static_cast<int64_t>(got->size()) < n) {
    return core::Fail("unexpected EOF");
  }
  return got;
}

core::Result<std::string> Slice::ReadAt(int64_t off, int64_t n) const {
  auto size = static_cast<int64_t>(data_.size());
  if (off < 0 || off >= size || n <= 0) return std::string();
  return std::string(data_.substr(off, std::min(n, size - off)));
}

core::Result<std::string> FileSource::ReadAt(int64_t off, int64_t n) const {
  std::string out;
  if (off < 0 || n <= 0) return out;
  out.resize(n);
  int64_t have = 0;
  while (have < n) {
    ssize_t r = ::pread(fd_, out.data() + have, n - have, off + have);
    if (r < 0) {
      if (errno == EINTR) continue;
      return core::Fail(std::string("read: ") + std::strerror(errno));
    }
    if (r == 0) break;
    have += r;
  }
  out.resize(have);
  return out;
}

uint64_t BigEndian(std::string_view data, int64_t off, int size) {
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) {
    v = (v << 8) | static_cast<uint8_t>(data[off + i]);
  }
  return v;
}

std::vector<Box> Boxes(const Source& src, int64_t start, int64_t end) {
  std::vector<Box> out;
  int64_t p = start;
  while (p + 8 <= end && out.size() < kMaxBoxes) {
    auto head = src.ReadFull(p, 8);
    if (!head) break;
    auto size = static_cast<int64_t>(BigEndian(*head, 0, 4));
    int64_t header = 8;
    if (size == 0) {
      size = end - p;
    } else if (size == 1) {
      auto big = src.ReadFull(p + 8, 8);
      if (!big) break;
      // A size past the signed range turns negative and ends the walk.
      size = static_cast<int64_t>(BigEndian(*big, 0, 8));
      header = 16;
    }
    if (size < header || size > end - p) break;
    out.push_back({head->substr(4, 4), p + header, p + size});
    p += size;
  }
  return out;
}

std::optional<Box> First(const std::vector<Box>& boxes, std::string_view typ) {
  for (const auto& b : boxes) {
    if (b.typ == typ) return b;
  }
  return std::nullopt;
}

std::optional<std::string> Payload(const Source& src, const Box& box,
                                   int64_t limit) {
  int64_t n = box.end - box.start;
  if (n < 0 || n > limit) return std::nullopt;
  auto data = src.ReadFull(box.start, n);
  if (!data) return std::nullopt;
  return *std::move(data);
}

}  // namespace lumbra::livephoto::internal
