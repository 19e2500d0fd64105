#include "platform/encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/picture_decode.h"
#include "platform/picture_fixtures.h"
#include "testutil/testutil.h"

namespace lumbra::platform {
namespace {

using fixtures::At;
using fixtures::Near;
using testutil::TempDir;

Image QuartersImage(int width, int height) {
  auto image = DecodeData(fixtures::Quarters("png", width, height));
  EXPECT_TRUE(image.has_value());
  return image ? std::move(*image) : Image();
}

TEST(EncodeTest, EveryWritableTypeReadsBack) {
  const std::vector<std::string> types = DestinationTypes();
  for (const char* always : {"public.jpeg", "public.png", "com.compuserve.gif",
                             "public.tiff", "org.webmproject.webp"}) {
    EXPECT_NE(std::find(types.begin(), types.end(), always), types.end())
        << always;
  }
  const Image image = QuartersImage(80, 60);
  for (const std::string& type : types) {
    auto bytes = Encode(image, type, 0, 0.9);
    ASSERT_TRUE(bytes.has_value()) << type << ": " << bytes.error().Message();
    auto back = DecodeData(*bytes);
    ASSERT_TRUE(back.has_value()) << type << ": " << back.error().Message();
    EXPECT_EQ(back->Size(), (imgfit::Size{80, 60})) << type;
    auto raster = back->RGBA();
    ASSERT_TRUE(raster.has_value()) << type;
    EXPECT_TRUE(Near(At(*raster, 20, 15), fixtures::kTopLeft)) << type;
    EXPECT_TRUE(Near(At(*raster, 60, 45), fixtures::kBottomRight)) << type;
  }
}

TEST(EncodeTest, SideAndQuality) {
  const Image image = QuartersImage(80, 60);
  const struct {
    int side;
    imgfit::Size want;
  } kSides[] = {{0, {80, 60}}, {-5, {80, 60}}, {40, {40, 30}}, {500, {80, 60}}};
  for (const auto& c : kSides) {
    auto bytes = Encode(image, "public.png", c.side, -1);
    ASSERT_TRUE(bytes.has_value()) << c.side;
    auto back = DecodeData(*bytes);
    ASSERT_TRUE(back.has_value()) << c.side;
    EXPECT_EQ(back->Size(), c.want) << "side " << c.side;
  }
  // A noisy picture, so that the quality shows in the size.
  imgfit::RGBA noise{.Width = 64, .Height = 64};
  uint32_t seed = 1;
  for (int i = 0; i < 64 * 64 * 4; ++i) {
    seed = seed * 1103515245 + 12345;
    noise.Pix.push_back(i % 4 == 3 ? 255 : static_cast<uint8_t>(seed >> 16));
  }
  auto noisy = FromRGBA(noise);
  ASSERT_TRUE(noisy.has_value());
  auto smallest = Encode(*noisy, "public.jpeg", 0, 0);
  auto best = Encode(*noisy, "public.jpeg", 0, 1);
  auto unset = Encode(*noisy, "public.jpeg", 0, -1);
  auto not_a_number =
      Encode(*noisy, "public.jpeg", 0, std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(smallest && best && unset && not_a_number);
  EXPECT_LT(smallest->size() * 3, best->size());
  EXPECT_EQ(*unset, *not_a_number);
  EXPECT_NE(*unset, *smallest);
  EXPECT_NE(*unset, *best);
}

TEST(EncodeTest, KeepsAlphaAndDropsTheSourcesMetadata) {
  TempDir dir;
  // A thumbnail already turned upright must not carry the orientation that
  // would make a reader turn it again.
  const std::string turned = dir.Join("turned.jpg");
  testutil::WriteFile(turned, fixtures::Quarters("jpeg", 400, 300, 6));
  Thumbnail thumb = ThumbnailFile(turned, 200, 0);
  ASSERT_TRUE(thumb.image.has_value());
  auto bytes = Encode(*thumb.image, "public.jpeg", 0, 0.8);
  ASSERT_TRUE(bytes.has_value());
  Thumbnail again = ThumbnailData(*bytes, 200, 0);
  ASSERT_TRUE(again.image.has_value());
  EXPECT_EQ(again.orientation, 0);
  EXPECT_EQ(again.image->Size(), (imgfit::Size{150, 200}));

  imgfit::RGBA half{.Width = 2, .Height = 1, .Pix = {255, 0, 0, 255, 0, 0, 255, 0}};
  auto clear = FromRGBA(half);
  ASSERT_TRUE(clear.has_value());
  for (const char* type : {"public.png", "org.webmproject.webp"}) {
    auto encoded = Encode(*clear, type, 0, -1);
    ASSERT_TRUE(encoded.has_value()) << type;
    auto back = DecodeData(*encoded);
    ASSERT_TRUE(back.has_value()) << type;
    EXPECT_TRUE(back->HasAlpha()) << type;
    auto raster = back->RGBA();
    ASSERT_TRUE(raster.has_value());
    EXPECT_EQ(At(*raster, 0, 0).a, 255) << type;
    EXPECT_EQ(At(*raster, 1, 0).a, 0) << type;
  }
}

TEST(EncodeTest, Errors) {
  const Image image = QuartersImage(8, 6);
  auto foo = Encode(image, "public.foo", 0, -1);
  ASSERT_FALSE(foo.has_value());
  EXPECT_EQ(foo.error().Message(),
            "CGImageDestinationCreateWithData(public.foo) failed: type not "
            "writable");
  TempDir dir;
  auto foo_file = EncodeFile(image, "public.foo", dir.Join("x.foo"), -1);
  ASSERT_FALSE(foo_file.has_value());
  EXPECT_EQ(foo_file.error().Message(),
            "CGImageDestinationCreateWithURL(public.foo) failed");
  EXPECT_EQ(Encode(Image(), "public.png", 0, -1).error().Message(),
            "CGImageDestinationFinalize(public.png) failed");
  EXPECT_EQ(EncodeFile(image, "public.png", "", -1).error().Message(),
            "bad path");
}

TEST(EncodeFileTest, WritesWholeOrLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.Join("out.jpg");
  const Image image = QuartersImage(80, 60);
  ASSERT_TRUE(EncodeFile(image, "public.jpeg", path, 0.9).has_value());
  auto written = DecodeFile(path);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->Size(), (imgfit::Size{80, 60}));

  // JPEG cannot hold a picture 70,000 pixels wide: the encoder fails after
  // it has begun, and the file from before stays whole.
  const std::string before = testutil::ReadFile(path);
  imgfit::RGBA wide{.Width = 70000, .Height = 1};
  wide.Pix.assign(70000 * 4, 200);
  auto too_wide = FromRGBA(wide);
  ASSERT_TRUE(too_wide.has_value());
  auto failed = EncodeFile(*too_wide, "public.jpeg", path, 0.9);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(),
            "CGImageDestinationFinalize(public.jpeg) failed");
  EXPECT_EQ(testutil::ReadFile(path), before);

  // A write that fails (the folder is gone) is reported, not taken for done.
  auto nowhere = EncodeFile(image, "public.png", dir.Join("gone/out.png"), -1);
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error().Message(),
            "CGImageDestinationFinalize(public.png) failed");
  ASSERT_NE(nowhere.error().Cause(), nullptr);

  // No temporary file is left beside the target.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename(), "out.jpg");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace lumbra::platform
