#include "safeimage/test_pictures.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "safeimage/vips_start.h"

namespace lumbra::safeimage::imagetest {
std::vector<uint8_t> Pattern(int width, int height, int bands) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * bands);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int b = 0; b < bands; ++b) {
        const size_t at = (static_cast<size_t>(y) * width + x) * bands + b;
        // Alpha varies too, so that no encoder drops it as fully opaque.
        px[at] =
            b == 3
                ? static_cast<uint8_t>(200 + (x + y) % 56)
                : static_cast<uint8_t>(x * 37 + y * 11 + b * 85 + (x * y) % 7);
      }
    }
  }
  return px;
}

namespace {

void PutLE(std::string& b, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) b += static_cast<char>(value >> (8 * i));
}

std::string BMP(int width, int height) {
  const std::vector<uint8_t> px = Pattern(width, height, 3);
  const int row = (width * 3 + 3) / 4 * 4;
  std::string b = "BM";
  PutLE(b, 54 + row * height, 4);
  PutLE(b, 0, 4);
  PutLE(b, 54, 4);
  PutLE(b, 40, 4);  // BITMAPINFOHEADER
  PutLE(b, width, 4);
  PutLE(b, height, 4);  // bottom-up rows
  PutLE(b, 1, 2);
  PutLE(b, 24, 2);
  PutLE(b, 0, 4);  // BI_RGB
  PutLE(b, row * height, 4);
  PutLE(b, 2835, 4);
  PutLE(b, 2835, 4);
  PutLE(b, 0, 4);
  PutLE(b, 0, 4);
  for (int y = height - 1; y >= 0; --y) {
    std::string line;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 3];
      line += static_cast<char>(p[2]);
      line += static_cast<char>(p[1]);
      line += static_cast<char>(p[0]);
    }
    line.resize(row, '\0');
    b += line;
  }
  return b;
}

}  // namespace

std::string Encode(std::string_view format, int width, int height, bool alpha) {
  if (format == "bmp") return BMP(width, height);
  if (!StartVips()) throw std::runtime_error("libvips did not start");
  const int bands = alpha ? 4 : 3;
  const std::vector<uint8_t> px = Pattern(width, height, bands);
  VipsImage* image = vips_image_new_from_memory_copy(
      px.data(), px.size(), width, height, bands, VIPS_FORMAT_UCHAR);
  void* buf = nullptr;
  size_t size = 0;
  int failed = 1;
  if (format == "jpeg") {
    VipsImage* flat = nullptr;
    if (alpha) {
      vips_extract_band(image, &flat, 0, "n", 3, nullptr);
      g_object_unref(image);
      image = flat;
    }
    failed = vips_jpegsave_buffer(image, &buf, &size, nullptr);
  } else if (format == "png") {
    failed = vips_pngsave_buffer(image, &buf, &size, nullptr);
  } else if (format == "gif") {
    failed = vips_gifsave_buffer(image, &buf, &size, nullptr);
  } else if (format == "tiff") {
    failed = vips_tiffsave_buffer(image, &buf, &size, nullptr);
  } else if (format == "webp") {
    failed =
        vips_webpsave_buffer(image, &buf, &size, "lossless", TRUE, nullptr);
  }
  g_object_unref(image);
  if (failed) {
    vips_error_clear();
    throw std::runtime_error("cannot encode " + std::string(format));
  }
  std::string out(static_cast<const char*>(buf), size);
  g_free(buf);
  return out;
}

std::string RuinedWebP() {
  std::string webp = Encode("webp", 64, 48);
  const size_t chunk = webp.find("VP8L");
  if (chunk == std::string::npos) throw std::runtime_error("no VP8L chunk");
  const size_t size = static_cast<uint8_t>(webp[chunk + 4]) |
                      static_cast<uint8_t>(webp[chunk + 5]) << 8 |
                      static_cast<uint8_t>(webp[chunk + 6]) << 16;
  // Past the chunk header (8 bytes) and the bitstream header (5 bytes).
  for (size_t i = chunk + 8 + 5 + 8; i < chunk + 8 + size - 8; ++i)
    webp[i] = '\xff';
  return webp;
}

core::Result<size_t> StreamReader::Read(char* buf, size_t size) {
  // Short reads, as pipes give them.
  const size_t n = std::min({size, data_.size() - pos_, size_t{1000}});
  std::memcpy(buf, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

core::Result<size_t> CountingReader::Read(char* buf, size_t size) {
  if (read_ >= fail_after_) return core::Fail(error_);
  auto n = bytes_.Read(buf, std::min(size, fail_after_ - read_));
  if (n) read_ += *n;
  return n;
}

core::Result<int64_t> CountingReader::Seek(int64_t offset, Whence whence) {
  if (!seekable_) return Reader::Seek(offset, whence);
  return bytes_.Seek(offset, whence);
}

}  // namespace lumbra::safeimage::imagetest
