#include "lookprint/print.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "safeimage/picture.h"
#include "safeimage/vips_start.h"
#include "testutil/testutil.h"

namespace lumbra::lookprint {
namespace {

// Pixels of 8-bit samples, `bands` per pixel.
struct Pixels {
  int w, h, bands;
  std::vector<uint8_t> px;

  Pixels(int width, int height, int b, uint8_t fill)
      : w(width), h(height), bands(b),
        px(static_cast<size_t>(width) * height * b, fill) {}
  uint8_t* At(int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * bands]; }
  safeimage::Picture Picture() const {
    auto p = safeimage::Picture::FromPixels(px, w, h, bands);
    EXPECT_TRUE(p.has_value());
    return *p;
  }
};

// A varied pattern: no row or column of it is plain.
uint8_t Noise(int x, int y, int c) {
  uint32_t v = static_cast<uint32_t>(x) * 73856093u ^
               static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(c) * 83492791u;
  v ^= v >> 13;
  v *= 0x5bd1e995;
  v ^= v >> 15;
  return static_cast<uint8_t>(v);
}

// A w × h picture whose inner rectangle at (left, top) of cw × ch is the
// noise pattern and whose rest is `fill` (3 bands, or 4 with alpha 255
// inside and `margin_alpha` outside).
Pixels Framed(int w, int h, int left, int top, int cw, int ch, uint8_t fill,
              bool alpha = false, uint8_t margin_alpha = 255) {
  Pixels p(w, h, alpha ? 4 : 3, fill);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= left && x < left + cw && y >= top && y < top + ch;
      uint8_t* s = p.At(x, y);
      for (int c = 0; c < 3; ++c) s[c] = inside ? Noise(x, y, c) : fill;
      if (alpha) s[3] = inside ? 255 : margin_alpha;
    }
  }
  return p;
}

std::string SavePNG(const safeimage::Picture& picture, const std::string& path) {
  EXPECT_EQ(vips_pngsave(picture.Vips(), path.c_str(), nullptr), 0)
      << vips_error_buffer();
  return path;
}

class LookPrintTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(safeimage::StartVips().has_value()); }
  testutil::TempDir dir_;
};

TEST_F(LookPrintTest, FlatColourHasTheZeroPrint) {
  for (uint8_t v : {0, 128, 255}) {
    Pixels p(120, 90, 3, v);
    const LookPrint print = MakeLookPrint(p.Picture(), kGridSide);
    EXPECT_EQ(print, LookPrint{}) << int(v);
  }
}

TEST_F(LookPrintTest, FileOnAWhiteBorderGivesTheContentAspect) {
  const Pixels p = Framed(300, 200, 20, 20, 260, 160, 255);
  auto print = LookPrintFile(SavePNG(p.Picture(), dir_.Path() + "/a.png"));
  ASSERT_TRUE(print.has_value()) << print.error().Message();
  // One more sample goes on each cut side.
  EXPECT_DOUBLE_EQ(print->Aspect, 258.0 / 158.0);
  EXPECT_EQ(print->Grid.size(), 4096u);
}

TEST_F(LookPrintTest, TransparentMarginIsCutLikeWhite) {
  const Pixels opaque = Framed(300, 200, 20, 20, 260, 160, 255);
  const Pixels clear = Framed(300, 200, 20, 20, 260, 160, 0, true, 0);
  const LookPrint a = MakeLookPrint(opaque.Picture(), kGridSide);
  const LookPrint b = MakeLookPrint(clear.Picture(), kGridSide);
  EXPECT_DOUBLE_EQ(b.Aspect, 258.0 / 158.0);
  EXPECT_EQ(a, b);
}

TEST_F(LookPrintTest, SamplingStep) {
  struct Case {
    int64_t w, h;
    int step;
  } cases[] = {{300, 200, 1}, {512, 512, 1}, {513, 10, 2}, {2000, 1500, 4},
               {10, 2048, 4}, {1, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(SampleStep(c.w, c.h), c.step) << c.w << "x" << c.h;
  }
  const Grey big = GreyOf(Pixels(2000, 1500, 3, 9).Picture());
  EXPECT_EQ(big.Width(), 500);
  EXPECT_EQ(big.Height(), 375);
  const Grey odd = GreyOf(Pixels(513, 10, 3, 9).Picture());
  EXPECT_EQ(odd.Width(), 257);
  EXPECT_EQ(odd.Height(), 5);
}

TEST_F(LookPrintTest, StepSamplingTakesPixelsWithoutFiltering) {
  // Every pixel at an odd x or y is black: sampled with step 2 they are all
  // skipped, a filter would have darkened the samples.
  Pixels p(1024, 20, 3, 200);
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      if (x % 2 || y % 2) std::memset(p.At(x, y), 0, 3);
    }
  }
  const Grey g = GreyOf(p.Picture());
  ASSERT_EQ(g.Width(), 512);
  for (int x = 0; x < g.Width(); ++x) ASSERT_EQ(g.Channel(x, 3, 1), 200);
  EXPECT_FLOAT_EQ(g.Luma(0, 0), 200.0f);
}

TEST_F(LookPrintTest, ColourOverWhite) {
  struct Case {
    int bands;
    std::vector<uint8_t> pixel;
    std::array<uint8_t, 3> want;
  } cases[] = {
      {3, {10, 20, 30}, {10, 20, 30}},             // opaque as decoded
      {4, {0, 100, 255, 128}, {127, 177, 255}},    // straight alpha
      {4, {0, 0, 0, 0}, {255, 255, 255}},          // clear is white
      {4, {7, 8, 9, 255}, {7, 8, 9}},
      {1, {77}, {77, 77, 77}},                     // grey
      {2, {0, 51}, {204, 204, 204}},               // grey and alpha
  };
  for (const Case& c : cases) {
    Pixels p(1, 1, c.bands, 0);
    std::memcpy(p.At(0, 0), c.pixel.data(), c.bands);
    const Grey g = GreyOf(p.Picture());
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(g.Channel(0, 0, i), c.want[i]) << c.bands << " band " << i;
    }
  }
  Pixels p(1, 1, 3, 0);
  std::memcpy(p.At(0, 0), std::array<uint8_t, 3>{100, 150, 200}.data(), 3);
  EXPECT_FLOAT_EQ(GreyOf(p.Picture()).Luma(0, 0),
                  static_cast<float>(0.299 * 100 + 0.587 * 150 + 0.114 * 200));
}

TEST_F(LookPrintTest, SixteenBitColourIsPremultipliedOverWhite) {
  struct Case {
    uint16_t c, a;
    uint8_t want;
  } cases[] = {{0x1234, 65535, 0x12}, {65535, 32768, 255}, {0, 32768, 127},
               {0, 0, 255}, {0, 65535, 0}};
  for (const Case& c : cases) {
    const uint16_t px[4] = {c.c, c.c, c.c, c.a};
    VipsImage* raw = vips_image_new_from_memory_copy(px, sizeof px, 1, 1, 4,
                                                     VIPS_FORMAT_USHORT);
    ASSERT_NE(raw, nullptr);
    VipsImage* typed = nullptr;
    ASSERT_EQ(vips_copy(raw, &typed, "interpretation",
                        VIPS_INTERPRETATION_RGB16, nullptr),
              0);
    auto picture = safeimage::Picture::FromVips(typed);
    g_object_unref(typed);
    g_object_unref(raw);
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->SampleFormat(), "ushort");
    EXPECT_EQ(GreyOf(*picture).Channel(0, 0, 0), c.want) << c.c << "/" << c.a;
  }
}

TEST_F(LookPrintTest, TrimAllowsTwoPercentOfStrays) {
  // A 100 × 60 white picture with noise inside (20, 10)–(80, 50) and some
  // stray black samples on row 2, above the noise: 2 of 100 keep the row
  // plain, 3 do not.
  struct Case {
    int strays;
    std::array<int, 4> want;
  } cases[] = {{0, {21, 11, 79, 49}}, {2, {21, 11, 79, 49}},
               {3, {21, 3, 79, 49}}};
  for (const Case& c : cases) {
    Pixels p = Framed(100, 60, 20, 10, 60, 40, 255);
    for (int i = 0; i < c.strays; ++i) std::memset(p.At(25 + 20 * i, 2), 0, 3);
    EXPECT_EQ(GreyOf(p.Picture()).Trim(), c.want) << c.strays;
  }
  // Nothing plain: nothing cut.
  EXPECT_EQ(GreyOf(Framed(40, 30, 0, 0, 40, 30, 0).Picture()).Trim(),
            (std::array<int, 4>{0, 0, 40, 30}));
}

TEST_F(LookPrintTest, ContentUnderEightSamplesHasTheZeroPrint) {
  // The cut takes one sample more on each side: 9 wide leaves 7, 10 leaves 8.
  for (int side : {9, 10}) {
    const Pixels p = Framed(100, 100, 40, 40, side, 30, 255);
    EXPECT_EQ(MakeLookPrint(p.Picture(), 8).Aspect == 0, side < 10) << side;
  }
}

TEST_F(LookPrintTest, CellMeansReadFractionalRectangles) {
  // Luminance equal to the column index (grey x at column x).
  Pixels p(10, 4, 1, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) *p.At(x, y) = static_cast<uint8_t>(x);
  const Grey g = GreyOf(p.Picture());
  const std::vector<double> two = g.Cells(2, 1, 0, 0, 10, 4);
  EXPECT_NEAR(two[0], 2.0, 1e-4);  // mean of 0 … 4
  EXPECT_NEAR(two[1], 7.0, 1e-4);
  // 0.5 … 2.5 covers half of column 0, column 1 and half of column 2.
  EXPECT_NEAR(g.Cells(1, 1, 0.5, 0, 2.5, 4)[0], 1.0, 1e-4);
  // 1.5 … 2.5: half of column 1 and half of column 2.
  EXPECT_NEAR(g.Cells(1, 1, 1.5, 0, 2.5, 4)[0], 1.5, 1e-4);
  // Cells off the picture are 0.
  EXPECT_EQ(g.Cells(2, 1, 10, 0, 20, 4), (std::vector<double>{0, 0}));
}

TEST_F(LookPrintTest, HashBitsFollowTheCoefficients) {
  // A brightness rising to the right has a negative first coefficient, one
  // falling a positive one: bit 0 tells them apart. Both vary only across,
  // so most coefficients sit on the threshold and the hash is weak.
  std::vector<double> rising(32 * 32), falling(32 * 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      rising[y * 32 + x] = x * 8;
      falling[y * 32 + x] = 255 - x * 8;
    }
  }
  const Hash up = PerceptualHash(rising);
  const Hash down = PerceptualHash(falling);
  EXPECT_EQ(up.bits & 1, 0u);
  EXPECT_EQ(down.bits & 1, 1u);
  EXPECT_TRUE(up.weak);
  // Noise spreads over every coefficient: about half the bits set, not weak.
  std::vector<double> noise(32 * 32);
  for (int i = 0; i < 32 * 32; ++i) noise[i] = Noise(i % 32, i / 32, 0);
  const Hash n = PerceptualHash(noise);
  EXPECT_FALSE(n.weak);
  EXPECT_EQ(std::popcount(n.bits >> 1), 31);  // above the median of 63
}

TEST_F(LookPrintTest, ScaledCopyHasTheSamePrint) {
  // Doubling every pixel and sampling with step 2 gives the same samples.
  Pixels small = Framed(300, 200, 10, 10, 280, 180, 255);
  Pixels big(600, 400, 3, 0);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 600; ++x) std::memcpy(big.At(x, y), small.At(x / 2, y / 2), 3);
  const LookPrint a = MakeLookPrint(small.Picture(), kGridSide);
  LookPrint b = MakeLookPrint(big.Picture(), kGridSide);
  EXPECT_NE(a.Aspect, 0);
  // 600 is past 512: step 2, 300 × 200 samples, the small picture again.
  EXPECT_EQ(a, b);
}

TEST_F(LookPrintTest, InsetHashesDiffer) {
  const LookPrint p =
      MakeLookPrint(Framed(200, 200, 0, 0, 200, 200, 0).Picture(), 16);
  EXPECT_EQ(p.Aspect, 1.0);
  EXPECT_NE(p.PHash[0], p.PHash[1]);
  EXPECT_NE(p.PHash[1], p.PHash[2]);
  EXPECT_EQ(p.Grid.size(), 256u);
}

TEST_F(LookPrintTest, PictureOverTheLimitIsAnError) {
  Pixels p(2049, 2048, 1, 0);
  const std::string path = SavePNG(p.Picture(), dir_.Path() + "/big.png");
  EXPECT_FALSE(LookPrintFile(path).has_value());
  EXPECT_FALSE(LookPrintFile(dir_.Path() + "/missing.png").has_value());
}

TEST(GridTest, RoundTripsAndRefusesOtherSizes) {
  std::vector<uint8_t> grid(4096);
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = Noise(i, 0, 1);
  const std::string stored = EncodeGrid(grid);
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(DecodeGrid(stored), grid);
  // Raw DEFLATE: no zlib header (0x78).
  EXPECT_NE(static_cast<uint8_t>(stored[0]), 0x78);

  EXPECT_EQ(EncodeGrid({}), "");
  EXPECT_EQ(DecodeGrid(""), std::nullopt);
  for (size_t size : {4095, 4097, 8192}) {
    std::vector<uint8_t> other(size, 3);
    EXPECT_EQ(DecodeGrid(EncodeGrid(other)), std::nullopt) << size;
  }
  std::string cut = stored.substr(0, stored.size() / 2);
  EXPECT_EQ(DecodeGrid(cut), std::nullopt);
  EXPECT_EQ(DecodeGrid("not a deflate stream at all"), std::nullopt);
}

}  // namespace
}  // namespace lumbra::lookprint
