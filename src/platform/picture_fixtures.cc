#include "platform/picture_fixtures.h"

#include <vips/vips.h>

#include <cstdlib>
#include <cstring>

namespace lumbra::platform::fixtures {
namespace {

const uint8_t* QuarterColour(int x, int y, int width, int height) {
  const bool right = x >= width / 2;
  const bool bottom = y >= height / 2;
  if (bottom) return right ? kBottomRight : kBottomLeft;
  return right ? kTopRight : kTopLeft;
}

std::vector<uint8_t> QuarterPixels(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::memcpy(&pixels[(static_cast<size_t>(y) * width + x) * 3],
                  QuarterColour(x, y, width, height), 3);
    }
  }
  return pixels;
}

// Takes the buffer a libvips saver made; "" when it failed.
std::string Take(int status, void* buffer, size_t size) {
  if (status != 0) {
    vips_error_clear();
    return "";
  }
  std::string out(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return out;
}

std::string Save(VipsImage* image, std::string_view format) {
  void* buffer = nullptr;
  size_t size = 0;
  int status = -1;
  if (format == "jpeg") {
    status = vips_jpegsave_buffer(image, &buffer, &size, "Q", 95, nullptr);
  } else if (format == "png") {
    status = vips_pngsave_buffer(image, &buffer, &size, nullptr);
  } else if (format == "gif") {
    status = vips_gifsave_buffer(image, &buffer, &size, nullptr);
  } else if (format == "webp") {
    status = vips_webpsave_buffer(image, &buffer, &size, "lossless", TRUE,
                                  nullptr);
  } else if (format == "tiff") {
    status = vips_tiffsave_buffer(image, &buffer, &size, nullptr);
  } else if (format == "heif") {
    status = vips_heifsave_buffer(image, &buffer, &size, "compression",
                                  VIPS_FOREIGN_HEIF_COMPRESSION_AV1, nullptr);
  } else if (format == "jxl") {
    status = vips_jxlsave_buffer(image, &buffer, &size, nullptr);
  }
  return Take(status, buffer, size);
}

void PutLittle(std::string& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>(value >> (8 * i));
}

void PutBig(std::string& out, uint32_t value) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
}

std::string BMP(int width, int height) {
  const std::vector<uint8_t> pixels = QuarterPixels(width, height);
  const int row = (width * 3 + 3) / 4 * 4;
  std::string out = "BM";
  PutLittle(out, 54 + row * height, 4);
  PutLittle(out, 0, 4);
  PutLittle(out, 54, 4);
  PutLittle(out, 40, 4);
  PutLittle(out, width, 4);
  PutLittle(out, height, 4);
  PutLittle(out, 1, 2);
  PutLittle(out, 24, 2);
  for (int i = 0; i < 6; ++i) PutLittle(out, 0, 4);
  for (int y = height - 1; y >= 0; --y) {
    std::string line(row, '\0');
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
      line[x * 3] = static_cast<char>(p[2]);
      line[x * 3 + 1] = static_cast<char>(p[1]);
      line[x * 3 + 2] = static_cast<char>(p[0]);
    }
    out += line;
  }
  return out;
}

uint32_t CRC32(std::string_view bytes) {
  uint32_t crc = 0xffffffff;
  for (char ch : bytes) {
    crc ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::string Chunk(std::string_view type, std::string_view body) {
  std::string out;
  PutBig(out, static_cast<uint32_t>(body.size()));
  const std::string typed = std::string(type) + std::string(body);
  out += typed;
  PutBig(out, CRC32(typed));
  return out;
}

}  // namespace

std::string Quarters(std::string_view format, int width, int height,
                     int orientation) {
  if (format == "bmp") return BMP(width, height);
  const std::vector<uint8_t> pixels = QuarterPixels(width, height);
  VipsImage* image = vips_image_new_from_memory_copy(
      pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR);
  if (image == nullptr) return "";
  image->Type = VIPS_INTERPRETATION_sRGB;
  if (orientation > 0) {
    vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
  }
  std::string out = Save(image, format);
  g_object_unref(image);
  return out;
}

std::string QuartersSVG(int width, int height) {
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  const std::string hw = std::to_string(width / 2);
  const std::string hh = std::to_string(height / 2);
  return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "width=\"" + w + "\" height=\"" + h + "\">"
         "<rect x=\"0\" y=\"0\" width=\"" + hw + "\" height=\"" + hh +
         "\" fill=\"#ff0000\"/>"
         "<rect x=\"" + hw + "\" y=\"0\" width=\"" + hw + "\" height=\"" + hh +
         "\" fill=\"#00ff00\"/>"
         "<rect x=\"0\" y=\"" + hh + "\" width=\"" + hw + "\" height=\"" + hh +
         "\" fill=\"#0000ff\"/>"
         "<rect x=\"" + hw + "\" y=\"" + hh + "\" width=\"" + hw +
         "\" height=\"" + hh + "\" fill=\"#ffff00\"/></svg>\n";
}

std::string PNGHeaderOnly(uint32_t width, uint32_t height) {
  std::string ihdr;
  PutBig(ihdr, width);
  PutBig(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", ihdr) +
         Chunk("IDAT", "not deflated data") + Chunk("IEND", "");
}

std::string BlackPNG(int width, int height) {
  VipsImage* black = nullptr;
  if (vips_black(&black, width, height, nullptr) != 0) return "";
  void* buffer = nullptr;
  size_t size = 0;
  const int status = vips_pngsave_buffer(black, &buffer, &size, "bitdepth", 1,
                                         "compression", 1, nullptr);
  g_object_unref(black);
  return Take(status, buffer, size);
}

std::string Animation(std::string_view format, int width, int height,
                      const std::vector<int>& delays_ms) {
  const int n = static_cast<int>(delays_ms.size());
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * n * 3);
  for (int i = 0; i < n; ++i) {
    const size_t frame = static_cast<size_t>(width) * height * 3;
    std::memset(&pixels[frame * i], 40 + 50 * (i % 4), frame);
  }
  VipsImage* image = vips_image_new_from_memory_copy(
      pixels.data(), pixels.size(), width, height * n, 3, VIPS_FORMAT_UCHAR);
  if (image == nullptr) return "";
  image->Type = VIPS_INTERPRETATION_sRGB;
  vips_image_set_int(image, VIPS_META_PAGE_HEIGHT, height);
  vips_image_set_array_int(image, "delay", delays_ms.data(), n);
  vips_image_set_int(image, "loop", 0);
  std::string out = Save(image, format);
  g_object_unref(image);
  return out;
}

Pixel At(const imgfit::RGBA& raster, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * raster.Width + x) * 4;
  return {raster.Pix[i], raster.Pix[i + 1], raster.Pix[i + 2], raster.Pix[i + 3]};
}

bool Near(const Pixel& pixel, const uint8_t (&colour)[3], int tolerance) {
  return std::abs(pixel.r - colour[0]) <= tolerance &&
         std::abs(pixel.g - colour[1]) <= tolerance &&
         std::abs(pixel.b - colour[2]) <= tolerance;
}

}  // namespace lumbra::platform::fixtures

// libx265 (3.5, under libheif 1.15) leaks one small block on every HEVC
// encode. The leak is the codec's; without this the HEIC round trip of this
// test program would fail on it under LeakSanitizer.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\n";
}
