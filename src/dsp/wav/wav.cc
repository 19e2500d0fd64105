#include "dsp/wav/wav.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "core/format.h"

namespace lumbra::dsp::wav {

const core::Error ErrInvalidFile = core::Error::Sentinel("wav: invalid file");
const core::Error ErrInvalidFormat =
    core::Error::Sentinel("dsp: invalid audio format");

namespace {

constexpr size_t kBufferSize = 65536;
constexpr uint32_t kMaxHeaderChunk = 65536;
constexpr uint32_t kSizeUnknown = 0xFFFFFFFFu;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
         (uint32_t(p[3]) << 24);
}
uint64_t U64(const uint8_t* p) { return U32(p) | (uint64_t(U32(p + 4)) << 32); }

bool Is(const uint8_t* p, const char (&id)[5]) {
  return std::memcmp(p, id, 4) == 0;
}

// The encoding of a format tag and sample width; nothing for a pair this
// reader does not take.
std::optional<Encoding> EncodingOf(uint16_t tag, uint16_t bits) {
  if (tag == 1) {
    switch (bits) {
      case 8: return Encoding::kPCM8;
      case 16: return Encoding::kPCM16;
      case 24: return Encoding::kPCM24;
      case 32: return Encoding::kPCM32;
    }
  } else if (tag == 3) {
    if (bits == 32) return Encoding::kF32;
    if (bits == 64) return Encoding::kF64;
  }
  return std::nullopt;
}

void Convert(Encoding e, const uint8_t* in, size_t n, float* out) {
  switch (e) {
    case Encoding::kPCM16:
      for (size_t i = 0; i < n; i++, in += 2) {
        out[i] = float(int16_t(U16(in))) * (1.0f / 32768.0f);
      }
      break;
    case Encoding::kPCM24:
      for (size_t i = 0; i < n; i++, in += 3) {
        int32_t v = int32_t(uint32_t(in[0]) << 8 | uint32_t(in[1]) << 16 |
                            uint32_t(in[2]) << 24) >> 8;
        out[i] = float(v) * (1.0f / 8388608.0f);
      }
      break;
    case Encoding::kF32:
      for (size_t i = 0; i < n; i++, in += 4) {
        uint32_t bits = U32(in);
        std::memcpy(&out[i], &bits, 4);
      }
      break;
    case Encoding::kPCM8:
      for (size_t i = 0; i < n; i++) {
        out[i] = float(int(in[i]) - 128) * (1.0f / 128.0f);
      }
      break;
    case Encoding::kPCM32:
      for (size_t i = 0; i < n; i++, in += 4) {
        out[i] = float(double(int32_t(U32(in))) / 2147483648.0);
      }
      break;
    case Encoding::kF64:
      for (size_t i = 0; i < n; i++, in += 8) {
        uint64_t bits = U64(in);
        double d;
        std::memcpy(&d, &bits, 8);
        out[i] = float(d);
      }
      break;
  }
}

}  // namespace

int Bits(Encoding e) {
  switch (e) {
    case Encoding::kPCM16: return 16;
    case Encoding::kPCM24: return 24;
    case Encoding::kF32: return 32;
    case Encoding::kPCM8: return 8;
    case Encoding::kPCM32: return 32;
    case Encoding::kF64: return 64;
  }
  return 0;
}

std::string String(Encoding e) {
  switch (e) {
    case Encoding::kPCM16: return "pcm16";
    case Encoding::kPCM24: return "pcm24";
    case Encoding::kF32: return "f32";
    case Encoding::kPCM8: return "pcm8";
    case Encoding::kPCM32: return "pcm32";
    case Encoding::kF64: return "f64";
  }
  return core::Sprintf("encoding(%d)", int(e));
}

int64_t Format::FrameBytes() const {
  return int64_t(Channels) * Bits(Encoding) / 8;
}

core::Result<void> Format::Check() const {
  if (Rate > 0 && Channels >= 1 && Channels <= 64 && Bits(Encoding) > 0) {
    return {};
  }
  return core::Fail(core::WrapAs(
      ErrInvalidFormat,
      core::Sprintf("%s: rate %d, channels %d, %s", ErrInvalidFormat.Message(),
                    Rate, Channels, String(Encoding))));
}

core::Result<size_t> FDSource::ReadSome(std::span<uint8_t> out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return size_t(n);
    if (errno == EINTR) continue;
    return core::Fail(core::Error(core::Sprintf("wav: read: %s", std::strerror(errno))));
  }
}

Reader::Reader(std::unique_ptr<Source> src)
    : src_(std::move(src)), buf_(kBufferSize) {}

core::Result<std::unique_ptr<Reader>> Reader::New(std::unique_ptr<Source> src) {
  std::unique_ptr<Reader> r(new Reader(std::move(src)));
  if (auto ok = r->ParseHeader(); !ok) return core::Fail(ok.error());
  return r;
}

core::Result<size_t> Reader::Fill(std::span<uint8_t> out) {
  size_t got = 0;
  while (got < out.size()) {
    if (buf_pos_ < buf_end_) {
      size_t n = std::min(out.size() - got, buf_end_ - buf_pos_);
      std::memcpy(out.data() + got, buf_.data() + buf_pos_, n);
      buf_pos_ += n;
      got += n;
      continue;
    }
    if (src_ended_) break;
    size_t want = out.size() - got;
    if (want >= buf_.size()) {
      // A large read goes straight to the destination.
      auto n = src_->ReadSome(out.subspan(got));
      if (!n) {
        err_ = n.error();
        src_ended_ = true;
        break;
      }
      if (*n == 0) src_ended_ = true;
      got += *n;
      continue;
    }
    auto n = src_->ReadSome(buf_);
    if (!n) {
      err_ = n.error();
      src_ended_ = true;
      break;
    }
    if (*n == 0) src_ended_ = true;
    buf_pos_ = 0;
    buf_end_ = *n;
  }
  return got;
}

core::Result<void> Reader::ReadFull(std::span<uint8_t> out) {
  auto n = Fill(out);
  if (!n) return core::Fail(n.error());
  if (*n < out.size()) return core::Fail(err_ ? *err_ : ErrInvalidFile);
  return {};
}

core::Result<void> Reader::Skip(uint64_t n) {
  uint8_t piece[4096];
  while (n > 0) {
    size_t want = size_t(std::min<uint64_t>(n, sizeof piece));
    auto got = Fill(std::span<uint8_t>(piece, want));
    if (!got) return core::Fail(got.error());
    if (*got < want) return core::Fail(err_ ? *err_ : ErrInvalidFile);
    n -= want;
  }
  return {};
}

core::Result<void> Reader::ParseHeader() {
  uint8_t head[12];
  if (auto ok = ReadFull(head); !ok) return ok;
  bool rf64 = Is(head, "RF64");
  if (!(Is(head, "RIFF") || rf64) || !Is(head + 8, "WAVE")) {
    return core::Fail(ErrInvalidFile);
  }
  bool have_format = false;
  std::optional<uint64_t> ds64_size;
  std::vector<uint8_t> payload;
  for (;;) {
    uint8_t chunk[8];
    if (auto ok = ReadFull(chunk); !ok) return ok;
    uint32_t size = U32(chunk + 4);
    uint64_t padded = uint64_t(size) + (size & 1);
    if (Is(chunk, "fmt ")) {
      if (size < 16 || size > kMaxHeaderChunk) return core::Fail(ErrInvalidFile);
      payload.resize(padded);
      if (auto ok = ReadFull(payload); !ok) return ok;
      uint16_t tag = U16(&payload[0]);
      uint16_t bits = U16(&payload[14]);
      if (tag == 0xFFFE && size >= 40) tag = U16(&payload[24]);
      auto enc = EncodingOf(tag, bits);
      if (!enc) {
        return core::Fail(core::WrapAs(
            ErrInvalidFile, core::Sprintf("%s: format tag %d, %d bits",
                                          ErrInvalidFile.Message(), tag, bits)));
      }
      Format f{.Rate = U32(&payload[4]), .Channels = U16(&payload[2]),
               .Encoding = *enc};
      if (auto ok = f.Check(); !ok) {
        return core::Fail(core::WrapAs(
            ErrInvalidFile, core::Sprintf("%s: %s", ErrInvalidFile.Message(),
                                          ok.error().Message())));
      }
      format_ = f;
      have_format = true;
    } else if (Is(chunk, "ds64")) {
      if (size < 24 || size > kMaxHeaderChunk) return core::Fail(ErrInvalidFile);
      payload.resize(padded);
      if (auto ok = ReadFull(payload); !ok) return ok;
      ds64_size = U64(&payload[8]);
    } else if (Is(chunk, "data")) {
      if (!have_format) return core::Fail(ErrInvalidFile);
      std::optional<uint64_t> bytes;
      if (rf64 && size == kSizeUnknown && ds64_size) {
        bytes = *ds64_size;
      } else if (size != 0 && size != kSizeUnknown) {
        bytes = size;
      }
      frames_ = bytes ? int64_t(*bytes / uint64_t(format_.FrameBytes())) : -1;
      return {};
    } else if (auto ok = Skip(padded); !ok) {
      return ok;
    }
  }
}

core::Result<size_t> Reader::Read(std::span<float> dst) {
  const int64_t channels = format_.Channels;
  if (int64_t(dst.size()) < channels) {
    return core::Fail(core::Error(core::Sprintf(
        "wav: a buffer of %d samples holds no frame of %d channels",
        dst.size(), channels)));
  }
  int64_t want = int64_t(dst.size()) / channels;
  if (frames_ >= 0) want = std::min(want, frames_ - pos_);
  if (want <= 0) return size_t(0);
  const int64_t frame_bytes = format_.FrameBytes();
  scratch_.resize(size_t(want * frame_bytes));
  auto got = Fill(scratch_);
  if (!got) return got;
  int64_t frames = int64_t(*got) / frame_bytes;
  if (frames == 0 && err_) return core::Fail(*err_);
  size_t samples = size_t(frames * channels);
  Convert(format_.Encoding, scratch_.data(), samples, dst.data());
  pos_ += frames;
  return samples;
}

}  // namespace lumbra::dsp::wav
