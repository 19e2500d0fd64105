#include "longshot/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "longshot/png_bits.h"

namespace lumbra::longshot {
namespace {

using internal::PutU32;

// Adds up the bytes passed to the destination: the file offset.
struct CountWriter {
  WriteFunc dest;
  uint64_t count = 0;

  core::Result<void> Write(std::string_view data) {
    auto r = dest(data);
    if (r) count += data.size();
    return r;
  }
};

core::Result<void> WriteChunk(CountWriter& w, std::string_view type,
                              std::string_view data) {
  uint8_t head[8];
  PutU32(head, static_cast<uint32_t>(data.size()));
  std::memcpy(head + 4, type.data(), 4);
  uLong crc = crc32(0, head + 4, 4);
  if (!data.empty()) {
    // zlib answers 0 for a null buffer, whatever the running value.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uInt>(data.size()));
  }
  uint8_t tail[4];
  PutU32(tail, static_cast<uint32_t>(crc));
  if (auto r = w.Write({reinterpret_cast<char*>(head), 8}); !r) return r;
  if (!data.empty()) {
    if (auto r = w.Write(data); !r) return r;
  }
  return w.Write({reinterpret_cast<char*>(tail), 4});
}

int Abs8(uint8_t v) { return v >= 128 ? 256 - v : v; }

}  // namespace

int SegmentRows(int64_t width) {
  if (width < 1) width = 1;
  return static_cast<int>(std::clamp<int64_t>(2097152 / (3 * width), 16, 4096));
}

struct PNGWriter::State {
  CountWriter w;
  int64_t width = 0;
  int64_t height = 0;
  int level = 6;
  int64_t rows = 0;
  int seg_rows = 0;
  z_stream z{};
  bool z_open = false;
  uLong adler = 1;
  std::string idat;  // up to kIDATBytes waiting to leave as one chunk
  std::vector<uint64_t> segs;
  std::vector<uint8_t> prev, cur, filtered, zout;
  std::optional<core::Error> err;

  ~State() {
    if (z_open) deflateEnd(&z);
  }

  core::Result<void> Fail(core::Error e) {
    err = e;
    return core::Fail(std::move(e));
  }

  core::Result<void> StartCompressor() {
    z = z_stream{};
    const int rc = deflateInit2(&z, level, Z_DEFLATED, -15, 8,
                                Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
      return core::Fail(core::Error("longshot: deflate level " +
                                    std::to_string(level) + " refused"));
    }
    z_open = true;
    return {};
  }

  core::Result<void> FlushIDAT() {
    if (idat.empty()) return {};
    auto r = WriteChunk(w, "IDAT", idat);
    idat.clear();
    return r;
  }

  core::Result<void> Buffer(const uint8_t* data, size_t n) {
    while (n > 0) {
      const size_t take = std::min(n, kIDATBytes - idat.size());
      idat.append(reinterpret_cast<const char*>(data), take);
      data += take;
      n -= take;
      if (idat.size() == kIDATBytes) {
        if (auto r = FlushIDAT(); !r) return r;
      }
    }
    return {};
  }

  // Runs the compressor over input with flush mode, buffering its output.
  core::Result<void> Deflate(const uint8_t* in, size_t n, int flush) {
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    for (;;) {
      z.next_out = zout.data();
      z.avail_out = static_cast<uInt>(zout.size());
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) {
        return core::Fail(core::Error("longshot: deflate failed"));
      }
      const size_t made = zout.size() - z.avail_out;
      if (auto r = Buffer(zout.data(), made); !r) return r;
      if (flush == Z_FINISH ? rc == Z_STREAM_END
                            : (z.avail_in == 0 && z.avail_out != 0)) {
        return {};
      }
    }
  }

  core::Result<void> Segment() {
    if (auto r = Deflate(nullptr, 0, Z_SYNC_FLUSH); !r) return r;
    if (auto r = FlushIDAT(); !r) return r;
    segs.push_back(w.count);
    deflateEnd(&z);
    z_open = false;
    return StartCompressor();
  }
};

PNGWriter::PNGWriter(std::unique_ptr<State> state) : s_(std::move(state)) {}
PNGWriter::~PNGWriter() = default;

core::Result<std::unique_ptr<PNGWriter>> NewPNGWriter(WriteFunc dest,
                                                      int64_t width,
                                                      int64_t height,
                                                      int level) {
  if (width <= 0 || height <= 0 || width > kMaxWriterWidth ||
      height > kMaxWriterHeight) {
    return core::Fail("longshot: bad PNG size");
  }
  auto s = std::make_unique<PNGWriter::State>();
  s->w.dest = std::move(dest);
  s->width = width;
  s->height = height;
  s->level = level;
  s->seg_rows = SegmentRows(width);
  if (auto r = s->StartCompressor(); !r) return core::Fail(r.error());
  const size_t row_bytes = static_cast<size_t>(3 * width);
  s->prev.assign(row_bytes, 0);
  s->cur.assign(row_bytes, 0);
  s->filtered.reserve(row_bytes + 1);
  s->zout.resize(64 * 1024);
  s->idat.reserve(kIDATBytes);

  if (auto r = s->w.Write(internal::kSignature); !r) return core::Fail(r.error());
  uint8_t ihdr[13] = {};
  PutU32(ihdr, static_cast<uint32_t>(width));
  PutU32(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // RGB
  if (auto r = WriteChunk(s->w, "IHDR", {reinterpret_cast<char*>(ihdr), 13});
      !r) {
    return core::Fail(r.error());
  }
  if (auto r = WriteChunk(s->w, "sRGB", std::string_view("\0", 1)); !r) {
    return core::Fail(r.error());
  }
  s->segs.push_back(s->w.count);  // kFirstIDAT
  s->idat.append("\x78\x9c", 2);
  return std::unique_ptr<PNGWriter>(new PNGWriter(std::move(s)));
}

core::Result<void> PNGWriter::WriteRow(std::span<const uint8_t> row) {
  State& s = *s_;
  if (s.err) return core::Fail(*s.err);
  if (row.size() != s.cur.size()) {
    return core::Fail("longshot: a row of the wrong width");
  }
  if (s.rows >= s.height) {
    return core::Fail("longshot: more rows than the picture has");
  }
  const bool first = s.rows % s.seg_rows == 0;
  if (first && s.rows > 0) {
    if (auto r = s.Segment(); !r) return s.Fail(r.error());
  }
  std::copy(row.begin(), row.end(), s.cur.begin());
  internal::ChooseFilter(s.prev, s.cur, first, s.filtered);
  s.adler = adler32(s.adler, s.filtered.data(),
                    static_cast<uInt>(s.filtered.size()));
  if (auto r = s.Deflate(s.filtered.data(), s.filtered.size(), Z_NO_FLUSH);
      !r) {
    return s.Fail(r.error());
  }
  std::swap(s.prev, s.cur);
  ++s.rows;
  return {};
}

core::Result<void> PNGWriter::Close() {
  State& s = *s_;
  if (s.err) return core::Fail(*s.err);
  if (s.rows != s.height) {
    return core::Fail("longshot: the picture has rows missing");
  }
  auto finish = [&]() -> core::Result<void> {
    if (auto r = s.Deflate(nullptr, 0, Z_FINISH); !r) return r;
    uint8_t sum[4];
    PutU32(sum, static_cast<uint32_t>(s.adler));
    if (auto r = s.Buffer(sum, 4); !r) return r;
    if (auto r = s.FlushIDAT(); !r) return r;
    std::string index(16 + 8 * s.segs.size(), '\0');
    auto* p = reinterpret_cast<uint8_t*>(index.data());
    PutU32(p, internal::kIndexVersion);
    PutU32(p + 4, static_cast<uint32_t>(s.width));
    PutU32(p + 8, static_cast<uint32_t>(s.height));
    PutU32(p + 12, static_cast<uint32_t>(s.seg_rows));
    for (size_t k = 0; k < s.segs.size(); ++k) {
      PutU32(p + 16 + 8 * k, static_cast<uint32_t>(s.segs[k] >> 32));
      PutU32(p + 20 + 8 * k, static_cast<uint32_t>(s.segs[k]));
    }
    if (auto r = WriteChunk(s.w, internal::kIndexType, index); !r) return r;
    return WriteChunk(s.w, "IEND", {});
  };
  if (auto r = finish(); !r) return s.Fail(r.error());
  return {};
}

namespace internal {

int ChooseFilter(std::span<const uint8_t> prev, std::span<const uint8_t> cur,
                 bool first_in_segment, std::vector<uint8_t>& filtered) {
  const size_t n = cur.size();
  // Each candidate is filtered and scored as one pass; scoring stops once it
  // cannot beat the best so far.
  thread_local std::vector<uint8_t> trial;
  trial.resize(n + 1);
  filtered.resize(n + 1);
  const int last = first_in_segment ? 1 : 4;
  int best = -1;
  uint64_t best_sum = 0;
  for (int type = 0; type <= last; ++type) {
    trial[0] = static_cast<uint8_t>(type);
    uint64_t sum = 0;
    bool lost = false;
    for (size_t i = 0; i < n; ++i) {
      const int x = cur[i];
      const int a = i >= 3 ? cur[i - 3] : 0;
      const int b = prev[i];
      const int c = i >= 3 ? prev[i - 3] : 0;
      int v = x;
      switch (type) {
        case 1: v = x - a; break;
        case 2: v = x - b; break;
        case 3: v = x - (a + b) / 2; break;
        case 4: v = x - Paeth(a, b, c); break;
        default: break;
      }
      const auto byte = static_cast<uint8_t>(v);
      trial[i + 1] = byte;
      sum += Abs8(byte);
      if (best >= 0 && sum >= best_sum) {
        lost = true;
        break;
      }
    }
    if (!lost && (best < 0 || sum < best_sum)) {
      best = type;
      best_sum = sum;
      std::swap(filtered, trial);
      trial.resize(n + 1);
    }
  }
  return best;
}

}  // namespace internal

}  // namespace lumbra::longshot
