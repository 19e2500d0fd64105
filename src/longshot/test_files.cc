#include "longshot/test_files.h"

#include <zlib.h>

#include <cstdlib>
#include <iostream>

#include "longshot/png_bits.h"
#include "longshot/png_writer.h"

namespace lumbra::longshot::testfiles {

std::string Write(int64_t width, int64_t height, const RowMaker& make,
                  int level) {
  std::string out;
  auto w = NewPNGWriter(
      [&](std::string_view d) -> core::Result<void> {
        out.append(d);
        return {};
      },
      width, height, level);
  if (!w) {
    std::cerr << w.error().Message() << "\n";
    std::abort();
  }
  std::vector<uint8_t> row(static_cast<size_t>(3 * width));
  for (int64_t y = 0; y < height; ++y) {
    make(y, row);
    if (!(*w)->WriteRow(row)) std::abort();
  }
  if (!(*w)->Close()) std::abort();
  return out;
}

void Varied(int64_t y, std::vector<uint8_t>& row) {
  for (size_t i = 0; i < row.size(); ++i) {
    row[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(y) * 13 +
                                   (i / 3) * (static_cast<size_t>(y) % 5)) &
                                  0xff);
  }
}

std::vector<Chunk> Chunks(const std::string& png) {
  std::vector<Chunk> out;
  size_t off = 8;
  while (off + 12 <= png.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(png.data() + off);
    const uint32_t len = internal::GetU32(p);
    if (off + 12 + len > png.size()) break;
    Chunk c;
    c.offset = off;
    c.type = png.substr(off + 4, 4);
    c.data = png.substr(off + 8, len);
    const uLong crc = crc32(0, p + 4, 4 + len);
    c.crc_ok = crc == internal::GetU32(p + 8 + len);
    out.push_back(std::move(c));
    off += 12 + len;
  }
  return out;
}

}  // namespace lumbra::longshot::testfiles
