#include "livephoto/png_frames.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/format.h"
#include "livephoto/boxes.h"

namespace lumbra::livephoto::internal {

namespace {
constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
const core::Error ErrStopped = core::Error::Sentinel("stopped");

uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}
}  // namespace

struct PNGFrames::Inflater {
  z_stream z{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
};

core::Result<void> Unfilter(int type, uint8_t* row, const uint8_t* prev,
                            size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int left = i >= 4 ? row[i - 4] : 0;
    int up = prev[i];
    int corner = i >= 4 ? prev[i - 4] : 0;
    switch (type) {
      case 0:
        break;
      case 1:
        row[i] += left;
        break;
      case 2:
        row[i] += up;
        break;
      case 3:
        row[i] += (left + up) / 2;
        break;
      case 4:
        row[i] += Paeth(left, up, corner);
        break;
      default:
        return core::Fail(core::Errorf("livephoto: PNG filter %d", type));
    }
  }
  return {};
}

PNGFrames::PNGFrames(Alloc alloc, Deliver deliver)
    : alloc_(std::move(alloc)),
      deliver_(std::move(deliver)),
      z_(std::make_unique<Inflater>()) {}

PNGFrames::~PNGFrames() = default;

core::Result<void> PNGFrames::Feed(std::string_view bytes) {
  if (failed_) return core::Fail(*failed_);
  while (!bytes.empty()) {
    if (auto r = Step(bytes); !r) {
      failed_ = r.error();
      return r;
    }
  }
  return {};
}

core::Result<void> PNGFrames::End() const {
  if (failed_) return core::Fail(*failed_);
  if (state_ == State::kSignature) return {};
  return core::Fail("livephoto: unexpected EOF");
}

core::Result<void> PNGFrames::Step(std::string_view& bytes) {
  if (state_ == State::kData) {
    size_t n = std::min<size_t>(left_, bytes.size());
    if (type_ == "IDAT") {
      idat_.append(bytes.substr(0, n));
    } else if (type_ == "IHDR") {
      header_.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
    left_ -= n;
    if (left_ == 0) state_ = State::kCRC;
    return {};
  }
  size_t want = state_ == State::kCRC ? 4 : 8;
  size_t n = std::min(want - head_.size(), bytes.size());
  head_.append(bytes.substr(0, n));
  bytes.remove_prefix(n);
  if (head_.size() < want) return {};
  std::string got = std::move(head_);
  head_.clear();
  switch (state_) {
    case State::kSignature:
      if (got != kSignature) return core::Fail("livephoto: not a PNG frame");
      idat_.clear();
      header_.clear();
      have_header_ = false;
      state_ = State::kHead;
      return {};
    case State::kHead: {
      left_ = static_cast<uint32_t>(BigEndian(got, 0, 4));
      type_ = got.substr(4, 4);
      if (left_ > kMaxChunk)
        return core::Fail("livephoto: a PNG chunk too long");
      if (type_ == "IHDR" && left_ != 13) {
        return core::Fail("livephoto: a bad PNG header");
      }
      if (type_ == "IDAT") {
        // The compressed rows of a frame never need much more room than the
        // rows themselves.
        size_t raw = have_header_ ? static_cast<size_t>(height_) *
                                        (static_cast<size_t>(width_) * 4 + 1)
                                  : 0;
        if (idat_.size() + left_ > raw + kIDATSlack) {
          return core::Fail("livephoto: a PNG frame's data too long");
        }
      }
      state_ = left_ == 0 ? State::kCRC : State::kData;
      return {};
    }
    case State::kCRC:
      return ChunkDone();
    case State::kData:
      break;
  }
  return {};
}

core::Result<void> PNGFrames::ChunkDone() {
  state_ = State::kHead;
  if (type_ == "IHDR") {
    const std::string& h = header_;
    width_ = static_cast<uint32_t>(BigEndian(h, 0, 4));
    height_ = static_cast<uint32_t>(BigEndian(h, 4, 4));
    int depth = static_cast<uint8_t>(h[8]);
    int color = static_cast<uint8_t>(h[9]);
    int interlace = static_cast<uint8_t>(h[12]);
    if (depth != 8 || color != 6 || interlace != 0 || width_ < 1 ||
        width_ > kMaxSide || height_ < 1 || height_ > kMaxSide) {
      return core::Fail(core::Errorf(
          "livephoto: a PNG frame not 8-bit RGBA (%d bits, colour type %d, "
          "interlace %d)",
          depth, color, interlace));
    }
    have_header_ = true;
    return {};
  }
  if (type_ != "IEND") return {};
  state_ = State::kSignature;
  if (!have_header_)
    return core::Fail("livephoto: a PNG frame without a header");
  return Frame();
}

core::Result<void> PNGFrames::Frame() {
  z_stream& z = z_->z;
  int rc = z_->ready ? inflateReset(&z) : inflateInit(&z);
  if (rc != Z_OK) return core::Fail(core::Errorf("livephoto: zlib: %d", rc));
  z_->ready = true;
  z.next_in = reinterpret_cast<Bytef*>(idat_.data());
  z.avail_in = static_cast<uInt>(idat_.size());

  imgfit::RGBA pic =
      alloc_(static_cast<int>(width_), static_cast<int>(height_));
  size_t stride = static_cast<size_t>(width_) * 4;
  pic.Width = static_cast<int>(width_);
  pic.Height = static_cast<int>(height_);
  pic.Premultiplied = false;
  pic.Pix.resize(stride * height_);
  prev_.assign(stride, '\0');
  row_.resize(stride + 1);
  for (uint32_t y = 0; y < height_; ++y) {
    z.next_out = reinterpret_cast<Bytef*>(row_.data());
    z.avail_out = static_cast<uInt>(row_.size());
    while (z.avail_out > 0) {
      rc = inflate(&z, Z_SYNC_FLUSH);
      if (rc != Z_OK) break;
    }
    if (z.avail_out > 0) return core::Fail("livephoto: a short PNG frame");
    auto* out = pic.Pix.data() + y * stride;
    std::memcpy(out, row_.data() + 1, stride);
    if (auto r =
            Unfilter(static_cast<uint8_t>(row_[0]), out,
                     reinterpret_cast<const uint8_t*>(prev_.data()), stride);
        !r) {
      return r;
    }
    std::memcpy(prev_.data(), out, stride);
  }
  ++delivered_;
  if (!deliver_(std::move(pic))) return core::Fail(ErrStopped);
  return {};
}

}  // namespace lumbra::livephoto::internal
