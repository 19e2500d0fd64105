#include "search/colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lumbra::search {
namespace {

Lab hex(uint32_t rgb, double ratio = 0, bool accent = false) {
  Lab c = RGBToOKLab(static_cast<uint8_t>(rgb >> 16),
                     static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
  c.Ratio = ratio;
  c.Accent = accent;
  return c;
}

Lab lab(double l, double a, double b, double ratio, bool accent = false) {
  return Lab{.L = l, .A = a, .B = b, .Ratio = ratio, .Accent = accent};
}

// The style a single word names.
const colorStyle* styleOf(std::string_view word) {
  std::optional<ColorQuery> q = ParseColor(word);
  return q && q->styles.size() == 1 ? q->styles.front() : nullptr;
}

ColorQuery query(std::string_view text) {
  std::optional<ColorQuery> q = ParseColor(text);
  EXPECT_TRUE(q.has_value()) << text;
  return q.value_or(ColorQuery{});
}

TEST(RGBToOKLabTest, KnownColours) {
  struct Case {
    uint32_t rgb;
    Lab want;
  };
  const Case kCases[] = {
      {0xffffff, lab(1, 0, 0, 0)},
      {0x000000, lab(0, 0, 0, 0)},
      {0xff0000, lab(0.6279553606, 0.2248630611, 0.1258462985, 0)},
      {0x00ff00, lab(0.8664396115, -0.2338875742, 0.1794984589, 0)},
      {0x0000ff, lab(0.4520137184, -0.0324569841, -0.3115281477, 0)},
      // A dark grey is on the straight part of the transfer function.
      {0x0a0a0a, lab(std::cbrt(10 / 255.0 / 12.92), 0, 0, 0)},
  };
  for (const Case& c : kCases) {
    Lab got = hex(c.rgb);
    EXPECT_NEAR(got.L, c.want.L, 1e-6) << std::hex << c.rgb;
    EXPECT_NEAR(got.A, c.want.A, 1e-6) << std::hex << c.rgb;
    EXPECT_NEAR(got.B, c.want.B, 1e-6) << std::hex << c.rgb;
    EXPECT_EQ(got.Ratio, 0);
    EXPECT_FALSE(got.Accent);
  }
}

TEST(LabTest, ChromaAndHue) {
  EXPECT_DOUBLE_EQ(lab(0.5, 0.03, 0.04, 0).Chroma(), 0.05);
  EXPECT_NEAR(lab(0.5, 0.1, 0.1, 0).Hue(), 45, 1e-9);
  EXPECT_NEAR(lab(0.5, 0, -0.1, 0).Hue(), 270, 1e-9);
  EXPECT_NEAR(lab(0.5, -0.1, 0, 0).Hue(), 180, 1e-9);
  EXPECT_EQ(lab(0.5, 0, 0, 0).Hue(), 0);
}

TEST(ParseColorTest, WordsAndNamedColours) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
    std::vector<uint32_t> named;  // sRGB of the named colours, in order
  };
  const Case kCases[] = {
      {"a red dress", {"red"}, {0xd9302c}},
      {"reds", {"red"}, {0xd9302c}},
      {"RED", {"red"}, {0xd9302c}},
      {"dark green", {"dark green", "green"}, {0x2f9e44, 0x1e4d2b}},
      {"sky blue", {"blue", "sky blue"}, {0x1c6fd6, 0x7cc4f0}},
      {"green\tand  blue", {"blue", "green"}, {0x2f9e44, 0x1c6fd6}},
      {"红色和蓝色的花", {"红色", "蓝色"}, {0xd9302c, 0x1c6fd6}},
      {"一个薄荷绿杯子", {"薄荷绿"}, {0x98e2c6}},
      {"teal and cyan", {"cyan"}, {0x15aabf}},  // one word a colour
      {"black and white",
       {"black", "black and white", "white"},
       {0x111111, 0xf6f6f6}},
  };
  for (const Case& c : kCases) {
    ColorQuery q = query(c.text);
    EXPECT_EQ(q.Words, c.words) << c.text;
    ASSERT_EQ(q.named.size(), c.named.size()) << c.text;
    for (size_t i = 0; i < c.named.size(); ++i) {
      Lab want = hex(c.named[i]);
      EXPECT_EQ(q.named[i].L, want.L) << c.text << " #" << i;
      EXPECT_EQ(q.named[i].A, want.A) << c.text << " #" << i;
      EXPECT_EQ(q.named[i].B, want.B) << c.text << " #" << i;
      EXPECT_EQ(q.named[i].Ratio, 0);
      EXPECT_FALSE(q.named[i].Accent);
    }
  }
}

TEST(ParseColorTest, Styles) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
    std::vector<std::string> styles;  // a word of each style, in table order
  };
  const Case kCases[] = {
      {"muted pastel", {"muted", "pastel"}, {"pastel", "muted"}},
      {"Pastels", {"pastel"}, {"pastel"}},
      {"黑白照片", {"黑白"}, {"monochrome"}},
      {"warm tone", {"warm tone"}, {"warm tone"}},
      {"莫兰迪 冷色调", {"冷色", "莫兰迪"}, {"morandi", "cool tone"}},
      {"low saturation dark tone",
       {"dark tone", "low saturation"},
       {"muted", "dark tone"}},
  };
  for (const Case& c : kCases) {
    ColorQuery q = query(c.text);
    EXPECT_EQ(q.Words, c.words) << c.text;
    EXPECT_TRUE(q.named.empty()) << c.text;
    std::vector<const colorStyle*> want;
    for (const std::string& w : c.styles) {
      want.push_back(styleOf(w));
      ASSERT_NE(want.back(), nullptr) << w;
    }
    EXPECT_EQ(q.styles, want) << c.text;
  }
}

TEST(ParseColorTest, NoColour) {
  for (std::string text :
       {"", "   ", "redwood", "bluish", "reddish", "tone", "dark", "rouge",
        "colour:red", "pinkish", "greenery"}) {
    EXPECT_FALSE(ParseColor(text).has_value()) << text;
  }
}

TEST(ColorQueryTest, Score) {
  const Lab red = hex(0xd9302c);
  const Lab white = hex(0xf6f6f6);
  const Lab blue = hex(0x1c6fd6);
  const Lab pink = hex(0xf783ac);
  auto with = [](Lab c, double ratio, bool accent = false) {
    c.Ratio = ratio;
    c.Accent = accent;
    return c;
  };
  struct Case {
    std::string name;
    std::string text;
    std::vector<Lab> palette;
    double want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case kCases[] = {
      {"accent of the asked colour",
       "red",
       {with(white, 0.98), with(red, 0.02, true)},
       0.2},
      {"accent without named colours",
       "vivid",
       {with(white, 0.98), with(red, 0.02, true)},
       0.02},
      {"small swatch that is no accent",
       "red",
       {with(white, 0.98), with(red, 0.02)},
       0.02},
      {"only the asked colour", "red", {with(red, 0.7)}, 1},
      {"accent larger than the palette", "red", {with(red, 0.1, true)}, 1},
      {"half", "red", {with(red, 0.5), with(blue, 0.5)}, 0.5},
      {"either of two colours",
       "red blue",
       {with(red, 0.3), with(blue, 0.3), with(white, 0.4)},
       0.6},
      {"near the colour", "red", {lab(0.6, 0.2, 0.1, 1)}, 1},
      {"too far from the colour", "red", {lab(0.44, 0.18, 0.09, 1)}, 0},
      {"empty palette", "red", {}, 0},
      {"no ratio", "red", {with(red, 0)}, 0},
      // Light pink is pastel and near pink; pink is too dark to be pastel;
      // the pastel mint is not pink.
      {"pastel pink",
       "pastel pink",
       {with(pink, 0.3), lab(0.85, 0.12, 0, 0.3), lab(0.85, -0.08, 0.02, 0.4)},
       0.3},
      {"whole-palette style alone",
       "monochrome",
       {with(white, 0.6), with(hex(0x111111), 0.3), with(red, 0.1)},
       0.9},
      {"whole-palette style fails", "monochrome", {with(red, 1)}, 0},
      {"negative ratio", "red", {with(red, -1), with(white, 2)}, 0},
      {"missing ratio", "red", {with(red, nan), with(white, 1)}, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_NEAR(query(c.text).Score(c.palette), c.want, 1e-9) << c.name;
  }
}

TEST(ColorStyleTest, Morandi) {
  // Light, muted swatches whose hues lie 90 degrees apart.
  const Lab rose = lab(0.7, 0.05, 0, 0.5);
  const Lab sand = lab(0.7, 0, 0.05, 0.5);
  struct Case {
    std::string name;
    std::vector<Lab> palette;
    double want;
  };
  const Case kCases[] = {
      {"muted and varied", {rose, sand}, 1},
      {"a small dark swatch", {rose, sand, lab(0.3, 0, 0, 0.04)}, 1 / 1.04},
      {"a large dark swatch", {rose, sand, lab(0.3, 0, 0, 0.05)}, 0},
      {"a large strong colour", {rose, sand, lab(0.6, 0.2, 0, 0.05)}, 0},
      {"a strong accent", {rose, sand, lab(0.6, 0.2, 0, 0.01, true)}, 0},
      {"hues too close", {rose, lab(0.7, 0.04, 0.04, 0.5)}, 0},
      {"greys only", {lab(0.9, 0.005, 0, 0.5), lab(0.6, 0, 0.005, 0.5)}, 0},
      {"empty", {}, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_NEAR(morandi(c.palette), c.want, 1e-12) << c.name;
  }
}

TEST(ColorStyleTest, Monochrome) {
  struct Case {
    std::string name;
    std::vector<Lab> palette;
    double want;
  };
  const Case kCases[] = {
      {"black and white", {lab(0.95, 0, 0, 0.5), lab(0.1, 0, 0, 0.5)}, 1},
      {"with a colour",
       {lab(0.95, 0, 0, 0.4), lab(0.1, 0, 0, 0.4), lab(0.6, 0.2, 0, 0.2)},
       0.8},
      {"too little dark", {lab(0.95, 0, 0, 0.9), lab(0.1, 0, 0, 0.1)}, 0},
      {"no contrast", {lab(0.9, 0, 0, 0.5), lab(0.51, 0, 0, 0.5)}, 0},
      {"no grey", {lab(0.6, 0.2, 0, 0.5), lab(0.3, 0, 0.1, 0.5)}, 0},
      {"empty", {}, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_NEAR(monochrome(c.palette), c.want, 1e-12) << c.name;
  }
}

TEST(ColorStyleTest, HueSpread) {
  struct Case {
    std::vector<double> hues;
    double want;
  };
  const Case kCases[] = {
      {{}, 0},
      {{10}, 0},
      {{10, 350}, 20},
      {{0, 180}, 180},
      {{10, 100, 200}, 170},
  };
  for (const Case& c : kCases) {
    EXPECT_DOUBLE_EQ(hueSpread(c.hues), c.want) << c.hues.size();
  }
}

}  // namespace
}  // namespace lumbra::search
