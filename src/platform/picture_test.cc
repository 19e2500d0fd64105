#include "platform/picture.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include "platform/loader.h"

namespace lumbra::platform {
namespace {

// A 2 × 2 straight-alpha raster: opaque red, half-transparent green, clear
// blue, opaque white.
imgfit::RGBA Straight() {
  return {.Width = 2,
          .Height = 2,
          .Premultiplied = false,
          .Pix = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255,
                  255}};
}

TEST(ImageTest, RasterRoundTrip) {
  auto image = FromRGBA(Straight());
  ASSERT_TRUE(image.has_value()) << image.error().Message();
  EXPECT_EQ(image->Size(), (imgfit::Size{2, 2}));
  EXPECT_TRUE(image->HasAlpha());
  auto raster = image->RGBA();
  ASSERT_TRUE(raster.has_value());
  EXPECT_TRUE(raster->Premultiplied);
  // Colours come out multiplied by their alpha, rounded.
  const std::vector<uint8_t> want = {255, 0, 0, 255, 0, 128, 0, 128,
                                     0,   0, 0, 0,   255, 255, 255, 255};
  EXPECT_EQ(raster->Pix, want);

  // A premultiplied raster goes in and comes out the same.
  auto again = FromRGBA(*raster);
  ASSERT_TRUE(again.has_value());
  auto same = again->RGBA();
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->Pix, want);
}

TEST(ImageTest, ShortRastersAndEmptyOnes) {
  imgfit::RGBA short_raster{.Width = 2, .Height = 2, .Pix = {9, 9, 9, 255}};
  auto image = FromRGBA(short_raster);
  ASSERT_TRUE(image.has_value());
  auto raster = image->RGBA();
  ASSERT_TRUE(raster.has_value());
  EXPECT_EQ(raster->Pix,
            (std::vector<uint8_t>{9, 9, 9, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0, 0}));
  for (imgfit::RGBA empty : {imgfit::RGBA{}, imgfit::RGBA{.Width = 3}}) {
    auto none = FromRGBA(empty);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().Message(), "CGBitmapContextCreate failed");
  }
}

TEST(ImageTest, AverageColor) {
  const struct {
    const char* what;
    imgfit::RGBA raster;
    Image::Color want;
  } kCases[] = {
      {"clear", {.Width = 2, .Height = 1, .Pix = {200, 10, 10, 0, 9, 9, 9, 0}},
       {0, 0, 0, 0}},
      {"half red, half blue",
       {.Width = 2, .Height = 1, .Pix = {255, 0, 0, 255, 0, 0, 255, 255}},
       {127, 0, 127, 255}},
      {"the straight raster", Straight(), {127, 95, 63, 159}},
  };
  for (const auto& c : kCases) {
    auto image = FromRGBA(c.raster);
    ASSERT_TRUE(image.has_value()) << c.what;
    EXPECT_EQ(image->AverageColor(), c.want) << c.what;
  }
  EXPECT_EQ(Image().AverageColor(), (Image::Color{128, 128, 128, 255}));
}

TEST(ImageTest, ReleaseAndMoves) {
  auto made = FromRGBA(Straight());
  ASSERT_TRUE(made.has_value());
  Image image = std::move(*made);
  EXPECT_TRUE(made->Empty());
  EXPECT_FALSE(image.Empty());
  image.Release();
  image.Release();  // harmless
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(image.Size(), (imgfit::Size{0, 0}));
  EXPECT_FALSE(image.HasAlpha());
  EXPECT_EQ(image.RGBA().error().Message(), "empty image");
  Image().Release();
}

TEST(ImageTest, RetainKeepsAPictureOwnedElsewhere) {
  ASSERT_TRUE(load().has_value());
  EXPECT_TRUE(RetainCGImage(nullptr).Empty());
  // A lazily computed grey picture is brought into memory as sRGB.
  VipsImage* grey = nullptr;
  ASSERT_EQ(vips_black(&grey, 3, 2, nullptr), 0);
  Image held = RetainCGImage(grey);
  g_object_unref(grey);
  ASSERT_FALSE(held.Empty());
  EXPECT_EQ(held.Size(), (imgfit::Size{3, 2}));
  EXPECT_FALSE(held.HasAlpha());
  auto raster = held.RGBA();
  ASSERT_TRUE(raster.has_value());
  EXPECT_EQ(raster->Pix[3], 255);

  // A picture already held as an Image holds gains a reference, not a copy.
  auto made = FromRGBA(Straight());
  ASSERT_TRUE(made.has_value());
  Image second = RetainCGImage(made->Vips());
  EXPECT_EQ(second.Vips(), made->Vips());
  made->Release();
  EXPECT_EQ(second.Size(), (imgfit::Size{2, 2}));
}

}  // namespace
}  // namespace lumbra::platform
