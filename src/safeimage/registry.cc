#include "safeimage/registry.h"

#include <cstdlib>

namespace lumbra::safeimage {
namespace {

using namespace std::string_view_literals;

// The signature of a format; '?' matches any byte.
struct Signature {
  std::string_view magic;
  const Format* format;
};

// BMP has no stream loader in libvips: ImageMagick reads it from memory.
constexpr Format kJPEG{"jpeg", "jpegload_source", "jpegload_buffer"};
constexpr Format kPNG{"png", "pngload_source", "pngload_buffer"};
constexpr Format kGIF{"gif", "gifload_source", "gifload_buffer"};
constexpr Format kBMP{"bmp", "", "magickload_buffer"};
constexpr Format kTIFF{"tiff", "tiffload_source", "tiffload_buffer"};
constexpr Format kWebP{"webp", "webpload_source", "webpload_buffer",
                       /*threaded_load=*/true};

constexpr Signature kSignatures[] = {
    {"\xff\xd8"sv, &kJPEG},
    {"\x89PNG\r\n\x1a\n"sv, &kPNG},
    {"GIF87a"sv, &kGIF},
    {"GIF89a"sv, &kGIF},
    {"BM????\x00\x00\x00\x00"sv, &kBMP},
    {"II\x2a\x00"sv, &kTIFF},
    {"MM\x00\x2a"sv, &kTIFF},
    {"RIFF????WEBPVP8"sv, &kWebP},
};

bool Matches(std::string_view head, std::string_view magic) {
  if (head.size() < magic.size()) return false;
  for (size_t i = 0; i < magic.size(); ++i) {
    if (magic[i] != '?' && magic[i] != head[i]) return false;
  }
  return true;
}

uint64_t Little(std::string_view head, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<uint8_t>(head[at + i]);
  return value;
}

uint64_t Big(std::string_view head, size_t at, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i)
    value = value << 8 | static_cast<uint8_t>(head[at + i]);
  return value;
}

using Size = std::optional<std::pair<int64_t, int64_t>>;

Size PNGSize(std::string_view head) {
  if (head.size() < 24 || head.substr(12, 4) != "IHDR") return std::nullopt;
  return std::pair<int64_t, int64_t>(Big(head, 16, 4), Big(head, 20, 4));
}

Size GIFSize(std::string_view head) {
  if (head.size() < 10) return std::nullopt;
  return std::pair<int64_t, int64_t>(Little(head, 6, 2), Little(head, 8, 2));
}

Size BMPSize(std::string_view head) {
  if (head.size() < 26) return std::nullopt;
  if (Little(head, 14, 4) == 12) {  // OS/2 core header: unsigned 16-bit sides
    return std::pair<int64_t, int64_t>(Little(head, 18, 2),
                                       Little(head, 20, 2));
  }
  // Signed 32-bit sides; a negative height means rows stored top-down.
  const auto width = static_cast<int32_t>(Little(head, 18, 4));
  const auto height = static_cast<int32_t>(Little(head, 22, 4));
  return std::pair<int64_t, int64_t>(width, std::llabs(int64_t{height}));
}

Size WebPSize(std::string_view head) {
  if (head.size() < 16) return std::nullopt;
  const std::string_view chunk = head.substr(12, 4);
  if (chunk == "VP8 " && head.size() >= 30) {
    return std::pair<int64_t, int64_t>(Little(head, 26, 2) & 0x3fff,
                                       Little(head, 28, 2) & 0x3fff);
  }
  if (chunk == "VP8L" && head.size() >= 25) {
    const uint64_t bits = Little(head, 21, 4);
    return std::pair<int64_t, int64_t>((bits & 0x3fff) + 1,
                                       ((bits >> 14) & 0x3fff) + 1);
  }
  if (chunk == "VP8X" && head.size() >= 30) {
    return std::pair<int64_t, int64_t>(Little(head, 24, 3) + 1,
                                       Little(head, 27, 3) + 1);
  }
  return std::nullopt;
}

}  // namespace

const Format* Identify(std::string_view head) {
  for (const auto& sig : kSignatures) {
    if (Matches(head, sig.magic)) return sig.format;
  }
  return nullptr;
}

Size DeclaredSize(const Format& format, std::string_view head) {
  if (&format == &kPNG) return PNGSize(head);
  if (&format == &kGIF) return GIFSize(head);
  if (&format == &kBMP) return BMPSize(head);
  if (&format == &kWebP) return WebPSize(head);
  return std::nullopt;
}

}  // namespace lumbra::safeimage
