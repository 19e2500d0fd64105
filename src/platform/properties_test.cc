#include "platform/properties.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <exiv2/exiv2.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/loader.h"
#include "platform/picture_fixtures.h"
#include "testutil/testutil.h"

namespace lumbra::platform {
namespace {

using testutil::TempDir;

// Writes a picture file, then adds metadata to it with the metadata library.
void WriteWithMetadata(const std::string& path, const std::string& data,
                       const std::function<void(Exiv2::Image&)>& fill) {
  testutil::WriteFile(path, data);
  auto image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  fill(*image);
  image->writeMetadata();
}

void AddIPTC(Exiv2::IptcData& iptc, const char* key, const std::string& text) {
  Exiv2::StringValue value(text);
  iptc.add(Exiv2::IptcKey(key), &value);
}

core::Json Props(const std::string& path) {
  auto props = ImageProperties(path);
  EXPECT_TRUE(props.has_value()) << path << ": " << props.error().Message();
  return props ? *props : core::Json::object();
}

TEST(ImagePropertiesTest, JPEGWithExifGPSIPTCAndXMP) {
  TempDir dir;
  const std::string path = dir.Join("p.jpg");
  WriteWithMetadata(
      path, fixtures::Quarters("jpeg", 400, 300, 6), [](Exiv2::Image& image) {
        Exiv2::ExifData& exif = image.exifData();
        exif["Exif.Image.Make"] = "Lumbra Cam";
        exif["Exif.Image.Model"] = "One";
        exif["Exif.Photo.DateTimeOriginal"] = "2021:05:01 10:20:30";
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
        exif["Exif.Photo.ISOSpeedRatings"] = uint16_t{400};
        exif["Exif.Photo.FocalLengthIn35mmFilm"] = uint16_t{75};
        exif["Exif.Photo.Flash"] = uint16_t{1};
        exif["Exif.Photo.LensModel"] = "Fifty";
        Exiv2::DataValue note(Exiv2::undefined);
        note.read("1 2 3 4");
        exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
        exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "S";
        exif["Exif.GPSInfo.GPSLatitude"] = "33/1 54/1 0/1";
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
        exif["Exif.GPSInfo.GPSLongitude"] = "151/1 12/1 36/1";
        exif["Exif.GPSInfo.GPSAltitudeRef"] = "1";
        exif["Exif.GPSInfo.GPSAltitude"] = "21/2";
        exif["Exif.GPSInfo.GPSTimeStamp"] = "10/1 20/1 3050/100";
        Exiv2::IptcData& iptc = image.iptcData();
        AddIPTC(iptc, "Iptc.Application2.Keywords", "sea");
        AddIPTC(iptc, "Iptc.Application2.Keywords", "sky");
        AddIPTC(iptc, "Iptc.Application2.ObjectName", "Harbour");
        AddIPTC(iptc, "Iptc.Application2.Byline", "Ann");
        AddIPTC(iptc, "Iptc.Application2.Caption", "Boats at dusk");
        // Latin-1, as files that do not declare UTF-8 mostly are.
        AddIPTC(iptc, "Iptc.Application2.City", "Z\xfcrich");
        Exiv2::XmpData& xmp = image.xmpData();
        xmp["Xmp.aux.Lens"] = "Fifty Aux";
        xmp["Xmp.photoshop.Country"] = "Switzerland";
        xmp["Xmp.dc.creator"] = "Bob";
      });
  const core::Json props = Props(path);
  EXPECT_EQ(props["FrameCount"], 1);
  EXPECT_EQ(props["PixelWidth"], 400);
  EXPECT_EQ(props["PixelHeight"], 300);
  EXPECT_EQ(props["Orientation"], 6);
  EXPECT_EQ(props["Depth"], 8);
  EXPECT_EQ(props["ColorModel"], "RGB");
  EXPECT_FALSE(props.contains("HasAlpha"));
  EXPECT_EQ(props["FileSize"], testutil::ReadFile(path).size());

  const core::Json& tiff = props["{TIFF}"];
  EXPECT_EQ(tiff["Make"], "Lumbra Cam");
  EXPECT_EQ(tiff["Model"], "One");
  EXPECT_EQ(tiff["Orientation"], 6);

  const core::Json& exif = props["{Exif}"];
  EXPECT_EQ(exif["DateTimeOriginal"], "2021:05:01 10:20:30");
  EXPECT_DOUBLE_EQ(exif["ExposureTime"].get<double>(), 0.004);
  EXPECT_DOUBLE_EQ(exif["FNumber"].get<double>(), 2.8);
  EXPECT_EQ(exif["ISOSpeedRatings"], core::Json::array({400}));
  EXPECT_EQ(exif["FocalLenIn35mmFilm"], 75);
  EXPECT_EQ(exif["Flash"], 1);
  EXPECT_EQ(exif["LensModel"], "Fifty");
  EXPECT_FALSE(exif.contains("MakerNote")) << "data stays out";

  const core::Json& gps = props["{GPS}"];
  EXPECT_NEAR(gps["Latitude"].get<double>(), 33.9, 1e-9);
  EXPECT_EQ(gps["LatitudeRef"], "S");
  EXPECT_NEAR(gps["Longitude"].get<double>(), 151.21, 1e-9);
  EXPECT_EQ(gps["LongitudeRef"], "E");
  EXPECT_DOUBLE_EQ(gps["Altitude"].get<double>(), 10.5);
  EXPECT_EQ(gps["AltitudeRef"], 1);
  EXPECT_EQ(gps["TimeStamp"], "10:20:30.50");
  EXPECT_EQ(gps["GPSVersion"], core::Json::array({2, 3, 0, 0}));

  const core::Json& iptc = props["{IPTC}"];
  EXPECT_EQ(iptc["Keywords"], core::Json::array({"sea", "sky"}));
  EXPECT_EQ(iptc["ObjectName"], "Harbour");
  EXPECT_EQ(iptc["Caption/Abstract"], "Boats at dusk");
  EXPECT_EQ(iptc["City"], "Zürich");
  // XMP fills what IPTC left empty, and only that.
  EXPECT_EQ(iptc["Country/PrimaryLocationName"], "Switzerland");
  EXPECT_EQ(iptc["Byline"], "Ann");
  EXPECT_EQ(props["{ExifAux}"]["LensModel"], "Fifty Aux");
}

TEST(ImagePropertiesTest, XMPAloneGivesIPTCKeywords) {
  TempDir dir;
  const std::string path = dir.Join("p.png");
  WriteWithMetadata(path, fixtures::Quarters("png", 80, 60),
                    [](Exiv2::Image& image) {
                      Exiv2::XmpData& xmp = image.xmpData();
                      Exiv2::XmpTextValue one("one");
                      Exiv2::XmpTextValue two("two");
                      xmp["Xmp.dc.subject"] = "one";
                      xmp["Xmp.dc.subject"] = "two";
                      xmp["Xmp.dc.title"] = "lang=\"x-default\" A title";
                    });
  const core::Json props = Props(path);
  EXPECT_EQ(props["FrameCount"], 1);
  EXPECT_EQ(props["PixelWidth"], 80);
  EXPECT_EQ(props["{IPTC}"]["Keywords"], core::Json::array({"one", "two"}));
  EXPECT_EQ(props["{IPTC}"]["ObjectName"], "A title");
}

TEST(ImagePropertiesTest, TIFFMetadataIsReadFromTheFile) {
  TempDir dir;
  const std::string path = dir.Join("p.tiff");
  WriteWithMetadata(path, fixtures::Quarters("tiff", 80, 60),
                    [](Exiv2::Image& image) {
                      image.exifData()["Exif.Image.Make"] = "Tiff Cam";
                      image.exifData()["Exif.Photo.ISOSpeedRatings"] =
                          uint16_t{100};
                    });
  const core::Json props = Props(path);
  EXPECT_EQ(props["{TIFF}"]["Make"], "Tiff Cam");
  EXPECT_EQ(props["{Exif}"]["ISOSpeedRatings"], core::Json::array({100}));
  // The file's layout is no property.
  for (const char* layout : {"ImageWidth", "StripOffsets", "StripByteCounts",
                             "ExifTag"}) {
    EXPECT_FALSE(props["{TIFF}"].contains(layout)) << layout;
  }
}

TEST(ImagePropertiesTest, FramesAlphaProfilesAndSizes) {
  TempDir dir;
  const std::string gif = dir.Join("a.gif");
  testutil::WriteFile(gif, fixtures::Animation("gif", 20, 10, {10, 50, 50}));
  core::Json props = Props(gif);
  EXPECT_EQ(props["FrameCount"], 3);
  EXPECT_EQ(props["PixelWidth"], 20);
  EXPECT_EQ(props["PixelHeight"], 10);
  EXPECT_DOUBLE_EQ(props["{GIF}"]["DelayTime"].get<double>(), 0.01);
  EXPECT_EQ(props["{GIF}"]["LoopCount"], 0);

  // No pixel cap: a picture too large to decode still tells its size.
  const std::string huge = dir.Join("huge.png");
  testutil::WriteFile(huge, fixtures::PNGHeaderOnly(16385, 16384));
  props = Props(huge);
  EXPECT_EQ(props["PixelWidth"], 16385);
  EXPECT_EQ(props["PixelHeight"], 16384);

  const std::string bmp = dir.Join("p.bmp");
  testutil::WriteFile(bmp, fixtures::Quarters("bmp", 30, 20));
  props = Props(bmp);
  EXPECT_EQ(props["PixelWidth"], 30);
  EXPECT_EQ(props["PixelHeight"], 20);
  EXPECT_EQ(props["FrameCount"], 1);

  // A PNG with alpha and an embedded sRGB profile.
  ASSERT_TRUE(load().has_value());
  VipsImage* grey = nullptr;
  ASSERT_EQ(vips_black(&grey, 4, 4, "bands", 4, nullptr), 0);
  VipsImage* tagged = nullptr;
  ASSERT_EQ(vips_copy(grey, &tagged, "interpretation", VIPS_INTERPRETATION_sRGB,
                      nullptr),
            0);
  g_object_unref(grey);
  VipsBlob* profile = nullptr;
  ASSERT_EQ(vips_profile_load("srgb", &profile, nullptr), 0);
  size_t profile_size = 0;
  const void* profile_bytes = vips_blob_get(profile, &profile_size);
  vips_image_set_blob_copy(tagged, VIPS_META_ICC_NAME, profile_bytes,
                           profile_size);
  vips_area_unref(VIPS_AREA(profile));
  const std::string png = dir.Join("alpha.png");
  ASSERT_EQ(vips_pngsave(tagged, png.c_str(), nullptr), 0);
  g_object_unref(tagged);
  props = Props(png);
  EXPECT_EQ(props["HasAlpha"], true);
  ASSERT_TRUE(props.contains("ProfileName"));
  EXPECT_NE(props["ProfileName"].get<std::string>().find("sRGB"),
            std::string::npos)
      << props["ProfileName"];
}

TEST(ImagePropertiesTest, Errors) {
  TempDir dir;
  const std::string text = dir.Join("notes.txt");
  testutil::WriteFile(text, "no picture here");
  EXPECT_EQ(ImageProperties(text).error().Message(), "no image in file");
  const std::string missing = dir.Join("missing.jpg");
  auto gone = ImageProperties(missing);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().Message(),
            "CGImageSourceCreateWithURL failed: " + missing);
  EXPECT_TRUE(core::Is(gone.error(), core::ErrNotFound));
  EXPECT_EQ(ImageProperties("").error().Message(), "bad path");
}

TEST(HardwareDecodeTest, AnswersNo) {
  for (const char* code : {"av01", "hvc1", "avc1", "av1", ""}) {
    EXPECT_FALSE(HardwareDecode(code)) << code;
  }
}

}  // namespace
}  // namespace lumbra::platform
