#include "imaging/imaging.h"

#include <gtest/gtest.h>

#include <vector>

#include "ffmpeg/test_util.h"
#include "safeimage/decode.h"
#include "testutil/testutil.h"

namespace lumbra::imaging {
namespace {

TEST(ToNRGBATest, UndoesPremultiplying) {
  imgfit::RGBA p{.Width = 2,
                 .Height = 1,
                 .Premultiplied = true,
                 .Pix = {100, 50, 0, 200, 9, 9, 9, 0}};
  imgfit::RGBA n = ToNRGBA(p);
  EXPECT_FALSE(n.Premultiplied);
  EXPECT_EQ(n.Pix, (std::vector<uint8_t>{128, 64, 0, 200, 0, 0, 0, 0}));
  // Straight pictures come back as they are.
  imgfit::RGBA s{.Width = 1, .Height = 1, .Pix = {1, 2, 3, 4}};
  EXPECT_EQ(ToNRGBA(s), s);
}

TEST(ToNRGBATest, FromDecodedSamples) {
  struct Case {
    std::vector<uint8_t> samples;
    int bands;
    std::vector<uint8_t> want;
  };
  const Case kCases[] = {
      {{7}, 1, {7, 7, 7, 255}},
      {{7, 100}, 2, {7, 7, 7, 100}},
      {{1, 2, 3}, 3, {1, 2, 3, 255}},
      {{1, 2, 3, 4}, 4, {1, 2, 3, 4}},
  };
  for (const auto& c : kCases) {
    auto pic = safeimage::Picture::FromPixels(c.samples, 1, 1, c.bands);
    ASSERT_TRUE(pic) << pic.error().Message();
    auto rgba = ToNRGBA(*pic);
    ASSERT_TRUE(rgba) << rgba.error().Message();
    EXPECT_EQ(rgba->Pix, c.want) << c.bands;
    EXPECT_FALSE(rgba->Premultiplied);
  }
}

TEST(DecodeTest, ScaledToTheLongestSide) {
  testutil::TempDir dir;
  std::string png = dir.Join("p.png");
  ASSERT_EQ(ffmpeg::testing::MakeMedia({"-f", "lavfi", "-i",
                                        "color=c=red:size=640x480", "-frames:v",
                                        "1", "-update", "1", "file:" + png}),
            "");
  auto small = Decode(png, 256);
  ASSERT_TRUE(small) << small.error().Message();
  EXPECT_EQ(small->Width, 256);
  EXPECT_EQ(small->Height, 192);
  EXPECT_FALSE(small->Premultiplied);
  EXPECT_GE(small->Pix[0], 250);  // red, after ffmpeg's YUV round trip
  EXPECT_EQ(small->Pix[3], 255);
  auto whole = Decode(png, 0);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Width, 640);
  EXPECT_FALSE(Decode(dir.Join("none.png"), 256));
}

}  // namespace
}  // namespace lumbra::imaging
