#include "fontinfo/font.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil/testutil.h"

namespace lumbra::fontinfo {
namespace {

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBold =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr Colour kInk{0x1d, 0x1d, 0x1f, 255};
constexpr Colour kPaper{0xf7, 0xf7, 0xf5, 255};

void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// A collection of the fonts, each copied whole with its table offsets moved
// to where it lands in the file.
std::string Collection(const std::vector<std::string>& fonts) {
  std::string out(12 + 4 * fonts.size(), '\0');
  out.replace(0, 4, "ttcf");
  put32(out, 4, 0x00010000);
  put32(out, 8, static_cast<uint32_t>(fonts.size()));
  for (size_t i = 0; i < fonts.size(); ++i) {
    while (out.size() % 4 != 0) out.push_back('\0');
    const uint32_t base = static_cast<uint32_t>(out.size());
    put32(out, 12 + 4 * i, base);
    std::string f = fonts[i];
    const int tables = (static_cast<uint8_t>(f[4]) << 8) | static_cast<uint8_t>(f[5]);
    for (int t = 0; t < tables; ++t) {
      const size_t rec = 12 + 16 * t;
      put32(f, rec + 8, get32(f, rec + 8) + base);
    }
    out += f;
  }
  return out;
}

// The ink box of a sample: pixels that differ from the paper.
struct Ink {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Ink InkOf(const imgfit::RGBA& pic, Colour paper) {
  Ink ink;
  for (int y = 0; y < pic.Height; ++y) {
    for (int x = 0; x < pic.Width; ++x) {
      const uint8_t* p = &pic.Pix[(static_cast<size_t>(y) * pic.Width + x) * 4];
      if (p[0] == paper.R && p[1] == paper.G && p[2] == paper.B) continue;
      ink.x0 = std::min(ink.x0, x);
      ink.y0 = std::min(ink.y0, y);
      ink.x1 = std::max(ink.x1, x + 1);
      ink.y1 = std::max(ink.y1, y + 1);
    }
  }
  return ink;
}

TEST(FontTest, RecognisesTheContainers) {
  const std::string sans = testutil::ReadFile(kSans);
  ASSERT_GT(sans.size(), 1000u) << "fonts-dejavu-core is needed";
  const std::string bold = testutil::ReadFile(kBold);

  auto single = Parse(sans, "");
  ASSERT_TRUE(single) << single.error().Message();
  EXPECT_EQ(single->info().Format, "TrueType");
  EXPECT_EQ(single->info().Faces, 1);
  EXPECT_GT(single->info().Glyphs, 1000);

  auto ttc = Parse(Collection({sans, bold}), "");
  ASSERT_TRUE(ttc) << ttc.error().Message();
  EXPECT_EQ(ttc->info().Format, "Collection");
  EXPECT_EQ(ttc->info().Faces, 2);
  EXPECT_EQ(ttc->SampleText(), U"Aa");
  EXPECT_TRUE(ttc->Sample(64, kInk, kPaper));

  // A header claiming 300 fonts in a file long enough for their offsets.
  std::string many = Collection({sans});
  put32(many, 8, 300);
  auto capped = Parse(many, "");
  ASSERT_TRUE(capped) << capped.error().Message();
  EXPECT_EQ(capped->info().Faces, kMaxFaces);
}

TEST(FontTest, RefusesWhatIsNoFont) {
  struct Case {
    const char* what;
    std::string data;
    std::string message;
  };
  std::string broken("OTTO\0\x05\0\0\0\0\0\0", 12);  // five tables, none there
  const Case kCases[] = {
      {"ten bytes", "0123456789", "fontinfo: unsupported font"},
      {"another signature", std::string(64, 'x'), "fontinfo: unsupported font"},
  };
  for (const auto& c : kCases) {
    auto r = Parse(c.data, "");
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Message(), c.message) << c.what;
    EXPECT_TRUE(core::Is(r.error(), ErrUnsupported)) << c.what;
  }
  auto r = Parse(broken, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("fontinfo: ", 0), 0u) << r.error().Message();
  EXPECT_FALSE(Open("/nonexistent/font.ttf"));
}

TEST(FontTest, ADirectoryRunningPastTheDataIsNamed) {
  std::string font("\0\1\0\0\0\x01\0\0\0\0\0\0", 12);
  font += std::string("maxp\0\0\0\0\0\0\0\x1c\0\0\0\x10", 16);
  auto dir = internal::Directory(font, 0);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Message(), "fontinfo: unsupported font: table \"maxp\"");
  auto shortdir = internal::Directory(font.substr(0, 20), 0);
  ASSERT_FALSE(shortdir);
  EXPECT_EQ(shortdir.error().Message(),
            "fontinfo: unsupported font: table directory");
}

TEST(FontTest, CoverageAndSampleText) {
  auto font = Open(kSans);
  ASSERT_TRUE(font) << font.error().Message();
  EXPECT_TRUE(font->Covers(U'A'));
  EXPECT_FALSE(font->Covers(U'\u6C38'));
  EXPECT_EQ(font->SampleText(), U"Aa");
  auto [first, total] = font->Charset(4000);
  ASSERT_GE(first.size(), 94u);
  for (char32_t c = 0x21; c <= 0x7E; ++c) EXPECT_EQ(first[c - 0x21], c);
  EXPECT_EQ(total, static_cast<int>(first.size()));
  auto [none, counted] = font->Charset(0);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(counted, total);
}

TEST(FontTest, TheSampleIsCentredAndInked) {
  auto font = Open(kSans);
  ASSERT_TRUE(font);
  auto pic = font->Sample(512, kInk, kPaper);
  ASSERT_TRUE(pic) << pic.error().Message();
  ASSERT_TRUE(pic->Valid());
  EXPECT_EQ(pic->Width, 512);
  const uint8_t* corner = &pic->Pix[0];
  EXPECT_EQ(corner[0], 0xf7);
  EXPECT_EQ(corner[2], 0xf5);
  EXPECT_EQ(corner[3], 255);
  Ink ink = InkOf(*pic, kPaper);
  ASSERT_GT(ink.x1, ink.x0);
  EXPECT_NEAR((ink.x0 + ink.x1) / 2.0, 256, 2);
  EXPECT_NEAR((ink.y0 + ink.y1) / 2.0, 256, 2);
  // "A" at half the side is about a third of the side tall.
  EXPECT_GT(ink.y1 - ink.y0, 150);
  EXPECT_LE(ink.x1 - ink.x0, 512 * 9 / 10 + 1);

  auto same = font->Sample(128, kInk, kInk);
  ASSERT_FALSE(same);
  EXPECT_TRUE(core::Is(same.error(), ErrNoInk));
  EXPECT_EQ(same.error().Message(), "fontinfo: the sample has no ink");
  EXPECT_FALSE(font->Sample(0, kInk, kPaper));
}

}  // namespace
}  // namespace lumbra::fontinfo
