#include "platform/properties_metadata.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <nlohmann/json.hpp>
#include <string>

namespace lumbra::platform {
namespace {

using namespace std::string_literals;

std::string ExifTIFF() {
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Maker";
  exif["Exif.Photo.ISOSpeedRatings"] = uint16_t{200};
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  return std::string(blob.begin(), blob.end());
}

std::string IIM() {
  Exiv2::IptcData iptc;
  Exiv2::StringValue keyword("kw");
  iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &keyword);
  Exiv2::StringValue city("Oslo");
  iptc.add(Exiv2::IptcKey("Iptc.Application2.City"), &city);
  Exiv2::DateValue date(2021, 5, 1);
  iptc.add(Exiv2::IptcKey("Iptc.Application2.DateCreated"), &date);
  Exiv2::TimeValue time(10, 30, 0, -5, 0);
  iptc.add(Exiv2::IptcKey("Iptc.Application2.TimeCreated"), &time);
  Exiv2::DataBuf buf = Exiv2::IptcParser::encode(iptc);
  return std::string(reinterpret_cast<const char*>(buf.pData_), buf.size_);
}

std::string ResourcesOf(const std::string& iim) {
  Exiv2::IptcData iptc;
  Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(iim.data()),
                            static_cast<uint32_t>(iim.size()));
  Exiv2::DataBuf buf = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
  return std::string(reinterpret_cast<const char*>(buf.pData_), buf.size_);
}

TEST(MetadataBlockTest, ExifInTheWrappingsFilesUse) {
  const std::string tiff = ExifTIFF();
  const struct {
    const char* what;
    std::string block;
    bool read;
  } kCases[] = {
      {"bare TIFF", tiff, true},
      {"after Exif\\0\\0", "Exif\0\0"s + tiff, true},
      {"after an offset and Exif\\0\\0", "\0\0\0\6Exif\0\0"s + tiff, true},
      {"not TIFF", "Exif\0\0garbage garbage"s, false},
      {"empty", "", false},
      {"cut short", tiff.substr(0, 12), false},
  };
  for (const auto& c : kCases) {
    core::Json props = core::Json::object();
    AddExifBlock(c.block, props);
    if (c.read) {
      EXPECT_EQ(props["{TIFF}"]["Make"], "Maker") << c.what;
      EXPECT_EQ(props["{Exif}"]["ISOSpeedRatings"], core::Json::array({200}))
          << c.what;
    } else {
      EXPECT_FALSE(props.contains("{TIFF}")) << c.what;
    }
  }
}

TEST(MetadataBlockTest, IPTCInTheWrappingsFilesUse) {
  const std::string iim = IIM();
  const std::string resources = ResourcesOf(iim);
  const struct {
    const char* what;
    std::string block;
    bool read;
  } kCases[] = {
      {"datasets", iim, true},
      {"image resources", resources, true},
      {"after Photoshop 3.0", "Photoshop 3.0\0"s + resources, true},
      {"resources without IPTC", "8BIM\x04\x0c\0\0\0\0\0\0"s, false},
      {"garbage", "not iptc at all", false},
  };
  for (const auto& c : kCases) {
    core::Json props = core::Json::object();
    AddIPTCBlock(c.block, props);
    if (!c.read) {
      EXPECT_FALSE(props.contains("{IPTC}")) << c.what;
      continue;
    }
    const core::Json& iptc = props["{IPTC}"];
    EXPECT_EQ(iptc["Keywords"], core::Json::array({"kw"})) << c.what;
    EXPECT_EQ(iptc["City"], "Oslo") << c.what;
    // Dates and times in the datasets' own digits.
    EXPECT_EQ(iptc["DateCreated"], "20210501") << c.what;
    EXPECT_EQ(iptc["TimeCreated"], "103000-0500") << c.what;
  }
}

TEST(MetadataBlockTest, XMPFillsOnlyWhatIPTCLeftEmpty) {
  const std::string packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
      "xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" "
      "photoshop:City=\"Bergen\" aux:SerialNumber=\"42\">"
      "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag>"
      "</dc:subject>"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Titel</rdf:li>"
      "<rdf:li xml:lang=\"x-default\">Title</rdf:li></rdf:Alt></dc:title>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  core::Json props = core::Json::object();
  AddIPTCBlock(IIM(), props);
  AddXMPPacket(packet, props);
  const core::Json& iptc = props["{IPTC}"];
  EXPECT_EQ(iptc["City"], "Oslo");
  EXPECT_EQ(iptc["Keywords"], core::Json::array({"kw"}));
  EXPECT_EQ(iptc["ObjectName"], "Title");
  EXPECT_EQ(props["{ExifAux}"]["SerialNumber"], "42");

  core::Json alone = core::Json::object();
  AddXMPPacket(packet, alone);
  EXPECT_EQ(alone["{IPTC}"]["Keywords"], core::Json::array({"a", "b"}));
  EXPECT_EQ(alone["{IPTC}"]["City"], "Bergen");

  core::Json broken = core::Json::object();
  AddXMPPacket("<x:xmpmeta><unclosed", broken);
  EXPECT_TRUE(broken.empty());
}

}  // namespace
}  // namespace lumbra::platform
