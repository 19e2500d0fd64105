#include "folderlock/blur.h"

#include <gtest/gtest.h>

namespace lumbra::folderlock {
namespace {

RGBA filled(int w, int h, std::array<uint8_t, 4> px, int min_x = 0) {
  RGBA p;
  p.MinX = min_x;
  p.MinY = -min_x;
  p.Width = w;
  p.Height = h;
  for (int i = 0; i < w * h; ++i)
    p.Pix.insert(p.Pix.end(), px.begin(), px.end());
  return p;
}

TEST(BlurTest, OutputSizes) {
  struct Case {
    int w, h, size;
    int want_w, want_h;
  };
  const Case kCases[] = {
      {300, 100, 96, 96, 32}, {100, 300, 96, 32, 96}, {64, 64, 96, 96, 96},
      {40, 30, 16, 16, 12},   {1000, 1, 96, 96, 1},   {1, 1000, 96, 1, 96},
      {0, 10, 96, 1, 1},      {10, 10, 0, 1, 1},      {10, 10, -3, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.size);
    RGBA out = Blur(filled(c.w, c.h, {10, 20, 30, 255}), c.size);
    EXPECT_EQ(out.Width, c.want_w);
    EXPECT_EQ(out.Height, c.want_h);
    EXPECT_EQ(out.MinX, 0);
    EXPECT_EQ(out.Pix.size(), size_t(out.Width) * out.Height * 4);
  }
}

TEST(BlurTest, NothingToBlurGivesOneTransparentPixel) {
  RGBA short_pix = filled(10, 10, {1, 2, 3, 255});
  short_pix.Pix.resize(10);
  for (const RGBA& in : {RGBA{}, filled(10, 10, {1, 2, 3, 255}), short_pix}) {
    RGBA out = Blur(in, in.Pix.size() == 400 ? 0 : 96);
    EXPECT_EQ(out.Width, 1);
    EXPECT_EQ(out.Height, 1);
    EXPECT_EQ(out.Pix, (std::vector<uint8_t>{0, 0, 0, 0}));
  }
}

TEST(BlurTest, OneOpaqueColourStaysThatColour) {
  for (auto [w, h] :
       {std::pair{10, 10}, std::pair{37, 23}, std::pair{23, 61}}) {
    RGBA out = Blur(filled(w, h, {200, 100, 50, 255}, 7), 96);
    for (size_t i = 0; i < out.Pix.size(); i += 4) {
      ASSERT_EQ(out.Pix[i], 200) << i;
      ASSERT_EQ(out.Pix[i + 1], 100) << i;
      ASSERT_EQ(out.Pix[i + 2], 50) << i;
      ASSERT_EQ(out.Pix[i + 3], 255) << i;
    }
  }
}

// A picture smaller than the grid leaves empty cells, which blend in as
// transparent black; the result is the same each time.
TEST(BlurTest, EmptyCellsBlendAsTransparent) {
  RGBA in = filled(3, 3, {255, 255, 255, 255});
  RGBA out = Blur(in, 30);
  ASSERT_EQ(out.Width, 30);
  ASSERT_EQ(out.Height, 30);
  bool seen_clear = false;
  for (size_t i = 3; i < out.Pix.size(); i += 4) seen_clear |= out.Pix[i] < 255;
  EXPECT_TRUE(seen_clear);
  EXPECT_EQ(Blur(in, 30), out);
}

// Two halves of different colours: the blur keeps each side's colour at
// its edge and mixes them in the middle, hiding the sharp border.
TEST(BlurTest, KeepsTheColoursAndHidesTheEdge) {
  RGBA in = filled(40, 40, {0, 0, 0, 255});
  for (int y = 0; y < 40; ++y) {
    for (int x = 20; x < 40; ++x) in.Pix[(y * 40 + x) * 4] = 255;
  }
  RGBA out = Blur(in, 40);
  auto red = [&](int x) { return int(out.Pix[(20 * 40 + x) * 4]); };
  EXPECT_LT(red(0), 40);
  EXPECT_GT(red(39), 215);
  EXPECT_GT(red(20), 60);
  EXPECT_LT(red(19), 200);
  for (int x = 1; x < 40; ++x) EXPECT_GE(red(x), red(x - 1)) << x;
}

}  // namespace
}  // namespace lumbra::folderlock
