#include "thumbs/loader_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "imgfit/picture.h"
#include "longshot/indexed.h"
#include "longshot/png_writer.h"
#include "platform/encode.h"
#include "platform/picture.h"
#include "testutil/testutil.h"

namespace lumbra::thumbs {
namespace {

// Writes a width × height long screenshot of horizontal bands to path.
void WriteLongShot(const std::string& path, int width, int height) {
  std::string out;
  auto w = longshot::NewPNGWriter(
      [&](std::string_view d) -> core::Result<void> {
        out.append(d);
        return {};
      },
      width, height, 1);
  ASSERT_TRUE(w);
  std::vector<uint8_t> row(3 * width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(y * 255 / height);
      row[3 * x + 1] = static_cast<uint8_t>(x * 255 / width);
      row[3 * x + 2] = 90;
    }
    ASSERT_TRUE((*w)->WriteRow(row));
  }
  ASSERT_TRUE((*w)->Close());
  testutil::WriteFile(path, out);
}

TEST(DecodeThumbTest, LongScreenshotsAreFittedBySegment) {
  testutil::TempDir dir;
  const std::string path = dir.Join("shot.PNG");
  WriteLongShot(path, 300, 3000);
  auto idx = longshot::OpenIndexed(path);
  ASSERT_TRUE(idx);
  auto want = (*idx)->Fit(512);
  ASSERT_TRUE(want);

  auto thumb = DecodeThumb(path, 512);
  ASSERT_TRUE(thumb) << thumb.error().Message();
  EXPECT_EQ(thumb->Width, 51);
  EXPECT_EQ(thumb->Height, 512);
  // The segment reader's own box filter made it, not the picture library.
  EXPECT_EQ(thumb->Pix, want->Pix);

  auto region = DecodeRegion(path, 0, 1000, 300, 1100, 30, 10);
  ASSERT_TRUE(region) << region.error().Message();
  auto want_region = (*idx)->Region({0, 1000, 300, 1100}, 30, 10);
  ASSERT_TRUE(want_region);
  EXPECT_EQ(region->Pix, want_region->Pix);

  // Side 0 decodes the whole picture through the ordinary decoder.
  auto whole = DecodeFileSize(path, 0);
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(whole->Width, 300);
  EXPECT_EQ(whole->Height, 3000);
}

TEST(DecodeThumbTest, OrdinaryPicturesTakeThePictureLibrary) {
  testutil::TempDir dir;
  imgfit::RGBA pic;
  pic.Width = 400;
  pic.Height = 200;
  pic.Pix.assign(400 * 200 * 4, 200);
  auto img = platform::FromRGBA(pic);
  ASSERT_TRUE(img);
  for (const char* name : {"plain.png", "photo.jpg"}) {
    const std::string path = dir.Join(name);
    const bool png = std::string(name).ends_with(".png");
    ASSERT_TRUE(platform::EncodeFile(*img, png ? "public.png" : "public.jpeg", path, 0.9));
    auto thumb = DecodeThumb(path, 100);
    ASSERT_TRUE(thumb) << name << ": " << thumb.error().Message();
    EXPECT_EQ(thumb->Width, 100) << name;
    EXPECT_EQ(thumb->Height, 50) << name;
    auto full = DecodeFile(path);
    ASSERT_TRUE(full) << name;
    EXPECT_EQ(full->Width, 400) << name;
  }
  EXPECT_FALSE(DecodeThumb(dir.Join("missing.jpg"), 100));
  testutil::WriteFile(dir.Join("text.png"), "not a picture");
  EXPECT_FALSE(DecodeThumb(dir.Join("text.png"), 100));
}

}  // namespace
}  // namespace lumbra::thumbs
