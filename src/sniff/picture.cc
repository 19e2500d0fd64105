#include "sniff/picture.h"

#include <algorithm>
#include <cstdint>

#include "sniff/svg.h"

namespace lumbra::sniff {
namespace {

// True when `lit` stands in `head` at byte offset `at`.
bool At(std::string_view head, size_t at, std::string_view lit) {
  return head.size() >= at + lit.size() && head.substr(at, lit.size()) == lit;
}

uint8_t Byte(std::string_view head, size_t at) {
  return static_cast<uint8_t>(head[at]);
}

uint32_t LittleEndian32(std::string_view head, size_t at) {
  return uint32_t{Byte(head, at)} | uint32_t{Byte(head, at + 1)} << 8 |
         uint32_t{Byte(head, at + 2)} << 16 |
         uint32_t{Byte(head, at + 3)} << 24;
}

uint32_t BigEndian32(std::string_view head, size_t at) {
  return uint32_t{Byte(head, at)} << 24 | uint32_t{Byte(head, at + 1)} << 16 |
         uint32_t{Byte(head, at + 2)} << 8 | uint32_t{Byte(head, at + 3)};
}

using namespace std::string_view_literals;

bool IsBMP(std::string_view head) {
  if (!At(head, 0, "BM") || head.size() < 18) return false;
  switch (LittleEndian32(head, 14)) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
      return true;
    default:
      return false;
  }
}

bool IsTIFF(std::string_view head) {
  return At(head, 0, "II\x2a\x00"sv) || At(head, 0, "MM\x00\x2a"sv) ||
         (At(head, 0, "IIRO") && At(head, 4, "\x08\x00"sv)) ||
         At(head, 0, "IIU\x00"sv);
}

bool IsIcon(std::string_view head) {
  if (!At(head, 0, "\x00\x00\x01\x00"sv) &&
      !At(head, 0, "\x00\x00\x02\x00"sv)) {
    return false;
  }
  if (head.size() < 12) return false;
  const bool has_images = Byte(head, 4) != 0 || Byte(head, 5) != 0;
  return has_images && Byte(head, 9) == 0 && Byte(head, 11) == 0;
}

}  // namespace

const std::map<std::string_view, std::string_view>& Extensions() {
  static const auto* const kExtensions =
      new std::map<std::string_view, std::string_view>{
          {"image/jpeg", "jpg"},        {"image/png", "png"},
          {"image/gif", "gif"},         {"image/webp", "webp"},
          {"image/bmp", "bmp"},         {"image/tiff", "tiff"},
          {"image/x-icon", "ico"},      {"image/jxl", "jxl"},
          {"image/jp2", "jp2"},         {"image/vnd.adobe.photoshop", "psd"},
          {"image/icns", "icns"},       {"image/x-exr", "exr"},
          {"image/vnd-ms.dds", "dds"},  {"image/x-fuji-raf", "raf"},
          {"image/avif", "avif"},       {"image/heic", "heic"},
          {"image/x-canon-cr3", "cr3"}, {"image/svg+xml", "svg"},
      };
  return *kExtensions;
}

std::string_view Picture(std::string_view head) {
  if (At(head, 0, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (At(head, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (At(head, 0, "GIF87a") || At(head, 0, "GIF89a")) return "image/gif";
  if (At(head, 0, "RIFF") && At(head, 8, "WEBP")) return "image/webp";
  if (IsBMP(head)) return "image/bmp";
  if (IsTIFF(head)) return "image/tiff";
  // An ISO media file is decided by its brands alone; no later rule applies.
  if (At(head, 4, "ftyp")) return HEIF(head);
  if (IsIcon(head)) return "image/x-icon";
  if (At(head, 0, "\xff\x0a"sv) ||
      At(head, 0, "\x00\x00\x00\x0cJXL \x0d\x0a\x87\x0a"sv)) {
    return "image/jxl";
  }
  if (At(head, 0, "\x00\x00\x00\x0c\x6a\x50\x20\x20\x0d\x0a\x87\x0a"sv) ||
      At(head, 0, "\xff\x4f\xff\x51"sv)) {
    return "image/jp2";
  }
  if (At(head, 0, "8BPS") &&
      (At(head, 4, "\x00\x01"sv) || At(head, 4, "\x00\x02"sv))) {
    return "image/vnd.adobe.photoshop";
  }
  if (At(head, 0, "icns") && head.size() >= 5 && Byte(head, 4) == 0) {
    return "image/icns";
  }
  if (At(head, 0, "\x76\x2f\x31\x01"sv)) return "image/x-exr";
  if (At(head, 0, "DDS \x7c\x00\x00\x00"sv)) return "image/vnd-ms.dds";
  if (At(head, 0, "FUJIFILM") && At(head, 8, "CCD-RAW")) {
    return "image/x-fuji-raf";
  }
  if (SVG(head)) return "image/svg+xml";
  return "";
}

std::string_view HEIF(std::string_view head) {
  if (head.size() < 12 || !At(head, 4, "ftyp")) return "";
  // The brands end with the ftyp box, which is read as at least 16 bytes long
  // and never past the data given or the first 256 bytes.
  const size_t box = BigEndian32(head, 0);
  const size_t limit =
      std::min({std::max<size_t>(box, 16), head.size(), size_t{256}});
  auto known = [](std::string_view brand) -> std::string_view {
    static constexpr std::string_view kHEIC[] = {"heic", "heix", "heim", "heis",
                                                 "hevc", "hevx", "hevm", "hevs",
                                                 "mif1", "msf1", "mif2"};
    if (std::ranges::find(kHEIC, brand) != std::end(kHEIC)) return "image/heic";
    if (brand == "avif" || brand == "avis") return "image/avif";
    if (brand == "crx ") return "image/x-canon-cr3";
    return "";
  };
  if (auto mime = known(head.substr(8, 4)); !mime.empty()) return mime;
  for (size_t at = 16; at + 4 <= limit; at += 4) {
    if (auto mime = known(head.substr(at, 4)); !mime.empty()) return mime;
  }
  return "";
}

}  // namespace lumbra::sniff
