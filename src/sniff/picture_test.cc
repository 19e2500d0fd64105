#include "sniff/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumbra::sniff {
namespace {

using namespace std::string_literals;

// A BMP file header whose info header claims `header_size` bytes.
std::string BMPHead(uint32_t header_size) {
  std::string b = "BM" + std::string(12, '\0');
  for (int i = 0; i < 4; ++i) b += static_cast<char>(header_size >> (8 * i));
  return b + std::string(8, '\0');
}

// An ftyp box that declares `box_size` bytes: major brand, minor version 0,
// then the compatible brands.
std::string Ftyp(uint32_t box_size, std::string major,
                 std::vector<std::string> compatible) {
  std::string b;
  for (int i = 3; i >= 0; --i) b += static_cast<char>(box_size >> (8 * i));
  b += "ftyp" + major + "\0\0\0\0"s;
  for (const auto& brand : compatible) b += brand;
  return b;
}

TEST(PictureTest, TellsTypesByTheFirstRuleThatMatches) {
  struct Case {
    std::string name;
    std::string head;
    std::string want;
  };
  const Case kCases[] = {
      {"jpeg", "\xff\xd8\xff\xe0"s, "image/jpeg"},
      {"jpeg needs its third byte", "\xff\xd8"s, ""},
      {"png", "\x89PNG\r\n\x1a\n"s, "image/png"},
      {"png truncated", "\x89PNG\r\n\x1a"s, ""},
      {"gif87a", "GIF87a", "image/gif"},
      {"gif89a", "GIF89a", "image/gif"},
      {"gif other version", "GIF90a", ""},
      {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"webp of 12 bytes", "RIFF\0\0\0\0WEBP"s, "image/webp"},
      {"riff of 11 bytes", "RIFF\0\0\0\0WEB"s, ""},
      {"riff wave", "RIFF\0\0\0\0WAVEfmt "s, ""},
      {"bmp header 40", BMPHead(40), "image/bmp"},
      {"bmp header 124", BMPHead(124), "image/bmp"},
      {"bmp header 12", BMPHead(12), "image/bmp"},
      {"bmp header 41", BMPHead(41), ""},
      {"bmp of 17 bytes", BMPHead(40).substr(0, 17), ""},
      {"tiff little-endian", "II\x2a\0\x08\0\0\0"s, "image/tiff"},
      {"tiff big-endian", "MM\0\x2a\0\0\0\x08"s, "image/tiff"},
      {"olympus raw", "IIRO\x08\0"s, "image/tiff"},
      {"olympus raw of 5 bytes", "IIRO\x08"s, ""},
      {"panasonic raw", "IIU\0\x08\0"s, "image/tiff"},
      {"heic", Ftyp(24, "heic", {"mif1"}), "image/heic"},
      {"plain mp4 tries no later rule", Ftyp(20, "mp42", {"isom"}) + "<svg>",
       ""},
      {"icon", "\0\0\1\0\1\0\x10\x10\0\0\0\0"s, "image/x-icon"},
      {"cursor", "\0\0\2\0\1\0\x10\x10\0\0\0\0"s, "image/x-icon"},
      {"icon without images", "\0\0\1\0\0\0\x10\x10\0\0\0\0"s, ""},
      {"icon with byte 9 set", "\0\0\1\0\1\0\x10\x10\0\1\0\0"s, ""},
      {"icon with byte 11 set", "\0\0\1\0\1\0\x10\x10\0\0\0\1"s, ""},
      {"icon of 11 bytes", "\0\0\1\0\1\0\x10\x10\0\0\0"s, ""},
      {"jxl codestream", "\xff\x0a"s, "image/jxl"},
      {"jxl container", "\0\0\0\x0cJXL \x0d\x0a\x87\x0a"s, "image/jxl"},
      {"jp2 container", "\0\0\0\x0cjP  \x0d\x0a\x87\x0a"s, "image/jp2"},
      {"j2k codestream", "\xff\x4f\xff\x51"s, "image/jp2"},
      {"psd", "8BPS\0\1"s, "image/vnd.adobe.photoshop"},
      {"psb", "8BPS\0\2"s, "image/vnd.adobe.photoshop"},
      {"psd other version", "8BPS\0\3"s, ""},
      {"icns", "icns\0\0\x10\0"s, "image/icns"},
      {"icns of 4 bytes", "icns", ""},
      {"icns with byte 4 set", "icns\1"s, ""},
      {"exr", "\x76\x2f\x31\x01\x02"s, "image/x-exr"},
      {"dds", "DDS \x7c\0\0\0"s, "image/vnd-ms.dds"},
      {"dds other header size", "DDS \x7d\0\0\0"s, ""},
      {"raf", "FUJIFILMCCD-RAW 0201"s, "image/x-fuji-raf"},
      {"raf of 14 bytes", "FUJIFILMCCD-RA", ""},
      {"svg",
       "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">",
       "image/svg+xml"},
      {"html", "<!DOCTYPE html><html>", ""},
      {"empty", "", ""},
      {"text", "hello, world", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Picture(c.head), c.want) << c.name;
  }
}

TEST(PictureTest, EveryAnswerHasAnExtension) {
  const char* kMimes[] = {"image/jpeg",        "image/png",
                          "image/gif",         "image/webp",
                          "image/bmp",         "image/tiff",
                          "image/x-icon",      "image/jxl",
                          "image/jp2",         "image/vnd.adobe.photoshop",
                          "image/icns",        "image/x-exr",
                          "image/vnd-ms.dds",  "image/x-fuji-raf",
                          "image/avif",        "image/heic",
                          "image/x-canon-cr3", "image/svg+xml"};
  EXPECT_EQ(Extensions().size(), std::size(kMimes));
  for (const char* mime : kMimes)
    EXPECT_TRUE(Extensions().contains(mime)) << mime;
  EXPECT_EQ(Extensions().at("image/jpeg"), "jpg");
  EXPECT_EQ(Extensions().at("image/vnd.adobe.photoshop"), "psd");
  EXPECT_EQ(Extensions().at("image/x-canon-cr3"), "cr3");
}

TEST(HEIFTest, FirstKnownBrandDecides) {
  // 64 generic brands: far more than the 256-byte window holds.
  const std::vector<std::string> generic(64, "mp42");
  auto with_at = [&](size_t offset, std::string brand) {
    std::string b = Ftyp(1000, "mp42", generic);
    b.replace(offset, 4, brand);
    return b;
  };
  struct Case {
    std::string name;
    std::string head;
    std::string want;
  };
  const Case kCases[] = {
      {"major heic", Ftyp(16, "heic", {}), "image/heic"},
      {"major msf1", Ftyp(16, "msf1", {}), "image/heic"},
      {"major mif2", Ftyp(16, "mif2", {}), "image/heic"},
      {"major avif", Ftyp(16, "avif", {}), "image/avif"},
      {"major avis", Ftyp(16, "avis", {}), "image/avif"},
      {"major crx", Ftyp(16, "crx ", {}), "image/x-canon-cr3"},
      {"mif1 before avif reads as heic", Ftyp(24, "mif1", {"avif", "miaf"}),
       "image/heic"},
      {"compatible avif", Ftyp(24, "mp42", {"isom", "avif"}), "image/avif"},
      {"compatible hevx", Ftyp(20, "isom", {"hevx"}), "image/heic"},
      {"only generic brands", Ftyp(24, "mp42", {"isom", "mp41"}), ""},
      {"brand past the box", Ftyp(20, "mp42", {"isom", "heic"}), ""},
      {"box of 8 still reads to 16", Ftyp(8, "mp42", {"heic"}), ""},
      {"box of 8 with a known major brand", Ftyp(8, "avif", {}), "image/avif"},
      {"brand past the bytes given", Ftyp(24, "mp42", {"isom", "he"}), ""},
      {"brand ending at 256", with_at(252, "avif"), "image/avif"},
      {"brand starting at 256", with_at(256, "avif"), ""},
      {"11 bytes", Ftyp(16, "heic", {}).substr(0, 11), ""},
      {"no ftyp", "\0\0\0\x10moovheic"s, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HEIF(c.head), c.want) << c.name;
    if (c.head.size() >= 8) {
      EXPECT_EQ(Picture(c.head), HEIF(c.head)) << c.name;
    }
  }
}

}  // namespace
}  // namespace lumbra::sniff
