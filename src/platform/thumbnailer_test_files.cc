#include "platform/thumbnailer_test_files.h"

#include <array>
#include <cstdint>
#include <string>

namespace lumbra::platform::thumbtest {
namespace {

uint32_t Crc32(const std::string& data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xffffffffu;
  for (unsigned char ch : data) c = table[(c ^ ch) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

void PutU32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((v >> shift) & 0xff));
  }
}

void Chunk(std::string& out, const char* type, const std::string& body) {
  PutU32(out, static_cast<uint32_t>(body.size()));
  const std::string typed = std::string(type, 4) + body;
  out += typed;
  PutU32(out, Crc32(typed));
}

// A zlib stream of `raw` in stored (uncompressed) deflate blocks.
std::string Stored(const std::string& raw) {
  std::string z = "\x78\x01";
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xff));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xff));
    z.push_back(static_cast<char>((~n >> 8) & 0xff));
    z.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char ch : raw) {
    a = (a + ch) % 65521;
    b = (b + a) % 65521;
  }
  PutU32(z, (b << 16) | a);
  return z;
}

}  // namespace

std::string MakePNG(uint32_t width, uint32_t height, uint8_t r, uint8_t g,
                    uint8_t b, bool declared_only) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  PutU32(ihdr, width);
  PutU32(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  Chunk(png, "IHDR", ihdr);
  if (!declared_only) {
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
      raw.push_back(0);  // no filter
      for (uint32_t x = 0; x < width; ++x) {
        raw.push_back(static_cast<char>(r));
        raw.push_back(static_cast<char>(g));
        raw.push_back(static_cast<char>(b));
      }
    }
    Chunk(png, "IDAT", Stored(raw));
  }
  Chunk(png, "IEND", "");
  return png;
}

}  // namespace lumbra::platform::thumbtest
