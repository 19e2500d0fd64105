#include "longshot/indexed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/format.h"
#include "longshot/png_bits.h"

namespace lumbra::longshot {

const core::Error ErrNotIndexed =
    core::Error::Sentinel("longshot: not a PNG with an index of its rows");

namespace {

using internal::GetU32;
using internal::GetU64;

core::Error UnexpectedEnd() { return core::Error("unexpected end of data"); }

// An open file read with pread; the descriptor stays the Indexed's.
class FileReaderAt final : public ReaderAt {
 public:
  explicit FileReaderAt(int fd) : fd_(fd) {}
  core::Result<size_t> ReadAt(char* buf, size_t n, int64_t off) const override {
    size_t got = 0;
    while (got < n) {
      const ssize_t k = pread(fd_, buf + got, n - got, off + got);
      if (k < 0) {
        if (errno == EINTR) continue;
        return core::Fail(core::Error(std::string("read: ") + std::strerror(errno)));
      }
      if (k == 0) break;
      got += static_cast<size_t>(k);
    }
    return got;
  }

 private:
  int fd_;
};

// Reads exactly n bytes at off; false when they are not all there.
bool ReadFull(const ReaderAt& r, char* buf, size_t n, int64_t off) {
  auto got = r.ReadAt(buf, n, off);
  return got && *got == n;
}

// The data of a run of IDAT chunks as one stream, from the chunk head at off.
class IDATReader {
 public:
  IDATReader(const ReaderAt& r, int64_t off, int64_t size, int64_t skip)
      : r_(r), off_(off), size_(size), skip_(skip) {}

  // Up to n bytes of chunk data; 0 at the first chunk that is not IDAT.
  core::Result<size_t> Read(char* buf, size_t n) {
    for (;;) {
      if (done_) return size_t{0};
      if (left_ == 0) {
        uint8_t head[8];
        if (off_ + 8 > size_ ||
            !ReadFull(r_, reinterpret_cast<char*>(head), 8, off_)) {
          return core::Fail(UnexpectedEnd());
        }
        if (std::memcmp(head + 4, "IDAT", 4) != 0) {
          done_ = true;
          return size_t{0};
        }
        const int64_t len = GetU32(head);
        if (off_ + 12 + len > size_) return core::Fail(UnexpectedEnd());
        off_ += 8;
        left_ = len;
        if (left_ == 0) {
          off_ += 4;  // an empty chunk: step over its CRC
          continue;
        }
      }
      if (skip_ > 0) {
        const int64_t drop = std::min(skip_, left_);
        skip_ -= drop;
        left_ -= drop;
        off_ += drop;
        if (left_ == 0) off_ += 4;
        continue;
      }
      const size_t want =
          static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), left_));
      auto got = r_.ReadAt(buf, want, off_);
      if (!got) return got;
      if (*got < want) {
        return core::Fail(core::Error(core::Sprintf(
            "unexpected end of data (%d of %d bytes)", *got, want)));
      }
      off_ += static_cast<int64_t>(want);
      left_ -= static_cast<int64_t>(want);
      if (left_ == 0) off_ += 4;  // the CRC, not checked
      return want;
    }
  }

 private:
  const ReaderAt& r_;
  int64_t off_;
  int64_t size_;
  int64_t skip_;
  int64_t left_ = 0;
  bool done_ = false;
};

// Undoes a PNG filter of 3 bytes a pixel in place.
core::Result<void> Unfilter(int type, bool first, std::span<uint8_t> row,
                            std::span<const uint8_t> prev) {
  if (first && type > 1) {
    return core::Fail("a segment's first row needs the row above");
  }
  const size_t n = row.size();
  switch (type) {
    case 0:
      break;
    case 1:
      for (size_t i = 3; i < n; ++i) row[i] += row[i - 3];
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) row[i] += prev[i];
      break;
    case 3:
      for (size_t i = 0; i < n; ++i) {
        const int a = i >= 3 ? row[i - 3] : 0;
        row[i] += static_cast<uint8_t>((a + prev[i]) / 2);
      }
      break;
    case 4:
      for (size_t i = 0; i < n; ++i) {
        const int a = i >= 3 ? row[i - 3] : 0;
        const int c = i >= 3 ? prev[i - 3] : 0;
        row[i] += internal::Paeth(a, prev[i], c);
      }
      break;
    default:
      return core::Fail(core::Errorf("bad filter %d", type));
  }
  return {};
}

}  // namespace

core::Result<size_t> BytesReaderAt::ReadAt(char* buf, size_t n,
                                           int64_t off) const {
  if (off < 0) return core::Fail("negative offset");
  if (static_cast<uint64_t>(off) >= data_.size()) return size_t{0};
  const size_t k = std::min(n, data_.size() - static_cast<size_t>(off));
  std::memcpy(buf, data_.data() + off, k);
  return k;
}

Indexed::~Indexed() { Close(); }

void Indexed::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

core::Result<std::unique_ptr<Indexed>> OpenIndexed(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return core::Fail(core::Error(path + ": " + std::strerror(errno)));
  }
  struct stat st{};
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return core::Fail(core::Error(path + ": " + std::strerror(e)));
  }
  auto idx = ReadIndexed(std::make_shared<FileReaderAt>(fd), st.st_size);
  if (!idx) {
    ::close(fd);
    return idx;
  }
  (*idx)->fd_ = fd;
  return idx;
}

core::Result<std::unique_ptr<Indexed>> ReadIndexed(
    std::shared_ptr<const ReaderAt> source, int64_t size) {
  auto refuse = [] { return core::Fail(ErrNotIndexed); };
  const ReaderAt& r = *source;
  uint8_t head[33];
  if (size < 33 || !ReadFull(r, reinterpret_cast<char*>(head), 33, 0)) {
    return refuse();
  }
  if (std::memcmp(head, internal::kSignature.data(), 8) != 0 ||
      std::memcmp(head + 12, "IHDR", 4) != 0) {
    return refuse();
  }
  const int64_t width = GetU32(head + 16);
  const int64_t height = GetU32(head + 20);
  if (head[24] != 8 || head[25] != 2 || head[26] != 0 || head[27] != 0 ||
      head[28] != 0 || width == 0 || height == 0) {
    return refuse();
  }
  if (width > 32768 || height > 16777216 ||
      size * 1100 < height * (3 * width + 1)) {
    return refuse();
  }
  int64_t off = 33;
  int64_t index_off = -1;
  int64_t len = 0;
  while (off + 12 <= size) {
    uint8_t ch[8];
    if (!ReadFull(r, reinterpret_cast<char*>(ch), 8, off)) return refuse();
    len = GetU32(ch);
    if (std::memcmp(ch + 4, "IEND", 4) == 0) return refuse();
    if (std::memcmp(ch + 4, internal::kIndexType.data(), 4) == 0) {
      index_off = off;
      break;
    }
    off += len + 12;
  }
  if (index_off < 0) return refuse();
  if (len < 16 || len > 8 * height + 16 || index_off + 8 + len > size) {
    return refuse();
  }
  std::vector<uint8_t> data(static_cast<size_t>(len));
  if (!ReadFull(r, reinterpret_cast<char*>(data.data()), data.size(),
                index_off + 8)) {
    return refuse();
  }
  const int64_t seg_rows = GetU32(data.data() + 12);
  if (GetU32(data.data()) != internal::kIndexVersion ||
      GetU32(data.data() + 4) != width || GetU32(data.data() + 8) != height ||
      seg_rows <= 0 ||
      len != 16 + 8 * ((height + seg_rows - 1) / seg_rows)) {
    return refuse();
  }
  std::vector<uint64_t> segs;
  const size_t count = static_cast<size_t>((len - 16) / 8);
  segs.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    const uint64_t at = GetU64(data.data() + 16 + 8 * k);
    if (at < 33 || at >= static_cast<uint64_t>(index_off) ||
        (!segs.empty() && at <= segs.back())) {
      return refuse();
    }
    uint8_t ch[8];
    if (!ReadFull(r, reinterpret_cast<char*>(ch), 8, static_cast<int64_t>(at)) ||
        std::memcmp(ch + 4, "IDAT", 4) != 0) {
      return refuse();
    }
    segs.push_back(at);
  }
  auto idx = std::unique_ptr<Indexed>(new Indexed());
  idx->r_ = std::move(source);
  idx->size_ = size;
  idx->Width = width;
  idx->Height = height;
  idx->seg_rows_ = static_cast<int>(seg_rows);
  idx->segs_ = std::move(segs);
  return idx;
}

std::pair<int64_t, int64_t> Indexed::FitSize(int64_t side) const {
  const int64_t longer = std::max(Width, Height);
  if (side < 1 || side >= longer) return {Width, Height};
  const double k = static_cast<double>(side) / static_cast<double>(longer);
  const auto w = static_cast<int64_t>(std::round(static_cast<double>(Width) * k));
  const auto h = static_cast<int64_t>(std::round(k * static_cast<double>(Height)));
  return {std::max<int64_t>(w, 1), std::max<int64_t>(h, 1)};
}

core::Result<imgfit::RGBA> Indexed::Fit(int64_t side) const {
  const auto [w, h] = FitSize(side);
  return Region(Bounds(), w, h);
}

core::Result<void> Indexed::Rows(int64_t first, int64_t end,
                                 const RowFunc& fn) const {
  first = std::max<int64_t>(first, 0);
  end = std::min(end, Height);
  if (first >= end) return {};
  const int64_t s = first / seg_rows_;
  IDATReader in(*r_, static_cast<int64_t>(segs_[static_cast<size_t>(s)]),
                size_, s == 0 ? 2 : 0);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) {
    return core::Fail("longshot: inflate could not start");
  }
  struct Closer {
    z_stream* z;
    ~Closer() { inflateEnd(z); }
  } closer{&z};

  const size_t row_bytes = static_cast<size_t>(3 * Width);
  std::vector<uint8_t> raw(row_bytes + 1), prev(row_bytes, 0);
  std::vector<char> buf(64 * 1024);
  bool stream_end = false;
  for (int64_t y = s * seg_rows_; y < end; ++y) {
    auto read_row = [&]() -> core::Result<void> {
      z.next_out = raw.data();
      z.avail_out = static_cast<uInt>(raw.size());
      while (z.avail_out > 0) {
        if (stream_end) return core::Fail(UnexpectedEnd());
        if (z.avail_in == 0) {
          auto got = in.Read(buf.data(), buf.size());
          if (!got) return core::Fail(got.error());
          if (*got == 0) return core::Fail(UnexpectedEnd());
          z.next_in = reinterpret_cast<Bytef*>(buf.data());
          z.avail_in = static_cast<uInt>(*got);
        }
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
          stream_end = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
          return core::Fail(core::Error(
              std::string("inflate: ") + (z.msg ? z.msg : "bad data")));
        }
      }
      const bool first_row = y % seg_rows_ == 0;
      if (first_row) std::fill(prev.begin(), prev.end(), 0);
      return Unfilter(raw[0], first_row, std::span(raw).subspan(1), prev);
    };
    if (auto r = read_row(); !r) {
      return core::Fail(core::Errorf("longshot: row %d: %w", y, r.error()));
    }
    std::copy(raw.begin() + 1, raw.end(), prev.begin());
    if (y >= first) {
      if (auto r = fn(y, std::span<const uint8_t>(prev)); !r) return r;
    }
  }
  return {};
}

}  // namespace lumbra::longshot
