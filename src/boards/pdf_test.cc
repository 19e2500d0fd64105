#include "boards/pdf.h"

#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <sys/wait.h>
#include <zlib.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boards/ink.h"
#include "boards/pdf_internal.h"
#include "boards/pdf_testing_test.h"
#include "core/error.h"
#include "testutil/testutil.h"

namespace lumbra::boards {
namespace {

using imgfit::RGBA;
using library::kNodeFrame;
using library::kNodeItem;
using library::kNodeLine;
using library::kNodeNote;
using library::kNodeShape;
using library::kNodeStroke;
using testing::FakeGeometry;
using testing::MakeGroup;
using testing::MakeNode;
using testing::WithProps;

// The file WritePDF hands its sink, with how often the sink was called.
struct Written {
  core::Result<void> result;
  std::string pdf;
  int writes = 0;
};

Written Write(const Nodes& nodes, const Source& source = nullptr,
              const ExportOptions& opts = {}) {
  FakeGeometry fake;
  Written w;
  w.result = WritePDF(
      [&](std::string_view bytes) -> core::Result<void> {
        ++w.writes;
        w.pdf = bytes;
        return {};
      },
      nodes, source, opts, fake.Geometry());
  return w;
}

// qpdf finds no fault in the file, and poppler opens it as one page of the
// given size.
::testing::AssertionResult Sound(const std::string& pdf, double w, double h) {
  testutil::TempDir dir;
  const std::string path = dir.Join("board.pdf");
  testutil::WriteFile(path, pdf);
  FILE* qpdf = ::popen(("qpdf --check '" + path + "' 2>&1").c_str(), "r");
  if (qpdf == nullptr) return ::testing::AssertionFailure() << "qpdf did not start";
  std::string said;
  char chunk[512];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, qpdf)) said.append(chunk, n);
  const int status = ::pclose(qpdf);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return ::testing::AssertionFailure() << "qpdf --check: " << said;
  }
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  if (!doc) return ::testing::AssertionFailure() << "poppler cannot open the file";
  if (doc->pages() != 1) return ::testing::AssertionFailure() << doc->pages() << " pages";
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  const poppler::rectf box = page->page_rect(poppler::media_box);
  if (std::abs(box.width() - w) > 1e-3 || std::abs(box.height() - h) > 1e-3) {
    return ::testing::AssertionFailure() << "page of " << box.width() << " by " << box.height();
  }
  return ::testing::AssertionSuccess();
}

// The page drawn by poppler at one pixel per point, on white.
struct Rendered {
  poppler::image image;

  // Red, green and blue of the pixel at (x, y), y downwards.
  std::array<int, 3> At(int x, int y) const {
    const auto* row = reinterpret_cast<const uint8_t*>(image.const_data()) +
                      static_cast<size_t>(y) * image.bytes_per_row();
    const uint8_t* px = row + static_cast<size_t>(x) * 4;  // B, G, R, A
    return {px[2], px[1], px[0]};
  }
};

Rendered Render(const std::string& pdf) {
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_argb32);
  return {renderer.render_page(page.get(), 72, 72)};
}

// Each channel within 24 of the wanted colour (JPEG and smoothing blur).
void ExpectColour(const std::array<int, 3>& got, const std::array<int, 3>& want,
                  const std::string& what) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 24) << what << " channel " << c;
}

// The body of object n.
std::string Object(const std::string& pdf, int n) {
  const std::string open = "\n" + std::to_string(n) + " 0 obj\n";
  const size_t at = pdf.find(open);
  if (at == std::string::npos) return "";
  const size_t begin = at + open.size();
  return pdf.substr(begin, pdf.find("\nendobj\n", begin) - begin);
}

// The data of a stream object's body, inflated when it says so.
std::string Data(const std::string& body) {
  const size_t begin = body.find(">>\nstream\n") + 10;
  std::string data = body.substr(begin, body.rfind("\nendstream") - begin);
  if (body.find("/FlateDecode") == std::string::npos) return data;
  std::string out(64 << 20, '\0');
  uLongf size = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK) {
    return "<not inflated>";
  }
  out.resize(size);
  return out;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A w by h picture coloured pixel by pixel.
RGBA Picture(int w, int h, const std::function<std::array<uint8_t, 4>(int x, int y)>& px,
             bool premultiplied = false) {
  RGBA pic{.Width = w, .Height = h, .Premultiplied = premultiplied};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto c = px(x, y);
      pic.Pix.insert(pic.Pix.end(), c.begin(), c.end());
    }
  }
  return pic;
}

RGBA Plain(int w, int h, std::array<uint8_t, 4> c) {
  return Picture(w, h, [&](int, int) { return c; });
}

// A source answering every item with pic, noting what it was asked.
struct FakeSource {
  core::Result<RGBA> answer;
  std::vector<std::pair<std::string, int>> asked;

  Source Fn() {
    return [this](std::string_view id, int side) -> core::Result<RGBA> {
      asked.emplace_back(std::string(id), side);
      return answer;
    };
  }
};

TEST(WritePDFTest, WritesOneShapeAsFourObjects) {
  const Written w = Write({WithProps("s", kNodeShape, 0, 0, 100, 50, R"({"fill":"#ff0000"})")});
  ASSERT_TRUE(w.result.has_value()) << w.result.error().Message();
  EXPECT_EQ(w.writes, 1);
  const std::string& pdf = w.pdf;
  EXPECT_EQ(pdf.substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15));
  EXPECT_EQ(Object(pdf, 1), "<< /Type /Catalog /Pages 2 0 R >>");
  EXPECT_EQ(Object(pdf, 2), "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  EXPECT_EQ(Object(pdf, 3),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100.000 50.000] /Resources "
            "<< /XObject << >> >> /Contents 4 0 R >>");
  const std::string content =
      "1 0 0 -1 0 50.000 cm\nq\n1 0 0 1 0.000 0.000 cm\n1.0000 0.0000 0.0000 rg\n"
      "0.125 0.125 99.750 49.750 re\nf\nQ\n";
  EXPECT_EQ(Object(pdf, 4),
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                "\nendstream");
  EXPECT_EQ(Count(pdf, " 0 obj\n"), 4);
  const size_t xref = pdf.find("xref\n");
  ASSERT_NE(xref, std::string::npos);
  // Each entry gives the offset of its object's first byte.
  std::string entries;
  for (int n = 1; n <= 4; ++n) {
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n",
                  pdf.find("\n" + std::to_string(n) + " 0 obj\n") + 1);
    entries += entry;
  }
  EXPECT_TRUE(entries.starts_with("0000000015 00000 n \n"));
  EXPECT_EQ(pdf.substr(xref), "xref\n0 5\n0000000000 65535 f \n" + entries +
                                  "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" +
                                  std::to_string(xref) + "\n%%EOF\n");
  EXPECT_TRUE(Sound(pdf, 100, 50));
  ExpectColour(Render(pdf).At(50, 25), {255, 0, 0}, "the shape's middle");
}

// Without a geometry of its own the writer draws the board model's star
// outline: a star's middle is painted and its corner is not.
TEST(WritePDFTest, DrawsTheBoardModelsOwnOutlines) {
  Written w;
  w.result = WritePDF(
      [&](std::string_view bytes) -> core::Result<void> {
        ++w.writes;
        w.pdf = bytes;
        return {};
      },
      {WithProps("s", kNodeShape, 0, 0, 100, 100,
                 R"({"shape":"star","fill":"#ff0000"})")},
      nullptr, {});
  ASSERT_TRUE(w.result.has_value()) << w.result.error().Message();
  ASSERT_TRUE(Sound(w.pdf, 100, 100));
  auto page = Render(w.pdf);
  ExpectColour(page.At(50, 50), {255, 0, 0}, "the star's middle");
  ExpectColour(page.At(3, 3), {255, 255, 255}, "the box's corner");
}

TEST(WritePDFTest, WritesNothingWhenNothingIsDrawn) {
  struct Case {
    const char* what;
    Nodes nodes;
    ExportOptions opts;
  };
  const Case kCases[] = {
      {"an empty board", {}, {}},
      {"only a frame and a group",
       {MakeNode("F", kNodeFrame, 0, 0, 100, 100), MakeGroup("G")},
       {}},
      {"an area that no node touches",
       {MakeNode("s", kNodeShape, 200, 200, 10, 10)},
       {.Area = {0, 0, 100, 100}}},
      {"a page of no height", {MakeNode("l", kNodeLine, 0, 0, 100, 0)}, {}},
  };
  for (const auto& c : kCases) {
    const Written w = Write(c.nodes, nullptr, c.opts);
    ASSERT_FALSE(w.result.has_value()) << c.what;
    EXPECT_TRUE(core::Is(w.result.error(), errNothing)) << c.what;
    EXPECT_EQ(w.result.error().Message(), "boards: nothing to export") << c.what;
    EXPECT_EQ(w.writes, 0) << c.what;
  }
}

TEST(WritePDFTest, StoresOpaquePicturesAsJpeg) {
  // Red above blue: drawn upright, red stays on top.
  FakeSource source{.answer = Picture(40, 20, [](int, int y) {
                      return y < 10 ? std::array<uint8_t, 4>{255, 0, 0, 255}
                                    : std::array<uint8_t, 4>{0, 0, 255, 255};
                    })};
  BoardNode item = MakeNode("i", kNodeItem, 0, 0, 100, 50);
  item.ItemID = "item1";
  const Written w = Write({item}, source.Fn());
  ASSERT_TRUE(w.result.has_value()) << w.result.error().Message();
  EXPECT_EQ(source.asked, (std::vector<std::pair<std::string, int>>{{"item1", 200}}));
  const std::string pic = Object(w.pdf, 5);
  EXPECT_TRUE(pic.starts_with("<< /Type /XObject /Subtype /Image /Width 40 /Height 20 "
                              "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode "
                              "/Length "))
      << pic.substr(0, 200);
  EXPECT_TRUE(Data(pic).starts_with("\xFF\xD8"));
  EXPECT_EQ(Count(w.pdf, " 0 obj\n"), 5);
  EXPECT_NE(Object(w.pdf, 3).find("/Resources << /XObject << /Im0 5 0 R >> >>"),
            std::string::npos);
  EXPECT_NE(Data(Object(w.pdf, 4)).find("q\n1 0 0 1 0.000 0.000 cm\n"
                                        "q 100.000 0 0 -50.000 0 50.000 cm /Im0 Do Q\nQ\n"),
            std::string::npos);
  ASSERT_TRUE(Sound(w.pdf, 100, 50));
  const Rendered page = Render(w.pdf);
  ExpectColour(page.At(50, 10), {255, 0, 0}, "top");
  ExpectColour(page.At(50, 40), {0, 0, 255}, "bottom");
}

TEST(WritePDFTest, StoresTransparentPicturesWithASoftMask) {
  struct Case {
    const char* what;
    RGBA pic;
    std::string rgb;    // the first pixel's colour bytes as stored
    std::string alpha;  // its alpha byte
  };
  const Case kCases[] = {
      {"one pixel of alpha 254",
       Picture(8, 4,
               [](int x, int y) {
                 return std::array<uint8_t, 4>{0, 255, 0,
                                               static_cast<uint8_t>(x + y == 0 ? 254 : 255)};
               }),
       std::string("\x00\xff\x00", 3), "\xfe"},
      // Premultiplied colours are divided back by their alpha.
      {"premultiplied", Plain(8, 4, {128, 0, 64, 128}), std::string("\xff\x00\x7f", 3), "\x80"},
      {"premultiplied, brighter than its alpha", Plain(8, 4, {200, 0, 0, 100}),
       std::string("\xff\x00\x00", 3), "\x64"},
      {"premultiplied, transparent", Plain(8, 4, {0, 0, 0, 0}), std::string("\x00\x00\x00", 3),
       std::string("\x00", 1)},
  };
  for (const auto& c : kCases) {
    RGBA pic = c.pic;
    pic.Premultiplied = std::string(c.what).starts_with("premultiplied");
    FakeSource source{.answer = pic};
    BoardNode item = MakeNode("i", kNodeItem, 0, 0, 100, 50);
    const Written w = Write({item}, source.Fn());
    ASSERT_TRUE(w.result.has_value()) << c.what << ": " << w.result.error().Message();
    EXPECT_EQ(Count(w.pdf, " 0 obj\n"), 6) << c.what;
    const std::string mask = Object(w.pdf, 5), colour = Object(w.pdf, 6);
    EXPECT_TRUE(mask.starts_with("<< /Type /XObject /Subtype /Image /Width 8 /Height 4 "
                                 "/BitsPerComponent 8 /ColorSpace /DeviceGray "
                                 "/Filter /FlateDecode /Length "))
        << c.what << ": " << mask.substr(0, 200);
    EXPECT_TRUE(colour.starts_with("<< /Type /XObject /Subtype /Image /Width 8 /Height 4 "
                                   "/BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask 5 0 R "
                                   "/Filter /FlateDecode /Length "))
        << c.what << ": " << colour.substr(0, 200);
    const std::string alpha = Data(mask), rgb = Data(colour);
    ASSERT_EQ(alpha.size(), 32u) << c.what;
    ASSERT_EQ(rgb.size(), 96u) << c.what;
    EXPECT_EQ(rgb.substr(0, 3), c.rgb) << c.what;
    EXPECT_EQ(alpha.substr(0, 1), c.alpha) << c.what;
    EXPECT_NE(Object(w.pdf, 3).find("/XObject << /Im0 6 0 R >>"), std::string::npos) << c.what;
    EXPECT_TRUE(Sound(w.pdf, 100, 50)) << c.what;
  }
}

TEST(WritePDFTest, AsksForPicturesNoLargerThanNeeded) {
  // Items at two pixels per unit, notes at four, never above 4096; a larger
  // picture is scaled down before it is stored.
  FakeSource source{.answer = Plain(64, 32, {0, 0, 255, 255})};
  std::vector<std::pair<std::string, int>> rastered;
  ExportOptions opts{.Raster = [&](const BoardNode& n, int side) -> core::Result<RGBA> {
    rastered.emplace_back(n.ID, side);
    return Plain(300, 10, {0, 0, 0, 255});
  }};
  BoardNode small = MakeNode("small", kNodeItem, 0, 0, 10, 5.2);
  small.ItemID = "a";
  BoardNode huge = MakeNode("huge", kNodeItem, 0, 100, 5000, 10);
  huge.ItemID = "b";
  const Nodes nodes = {small, MakeNode("note", kNodeNote, 20, 0, 10.1, 5), huge};
  const Written w = Write(nodes, source.Fn(), opts);
  ASSERT_TRUE(w.result.has_value()) << w.result.error().Message();
  EXPECT_EQ(source.asked, (std::vector<std::pair<std::string, int>>{{"a", 20}, {"b", 4096}}));
  EXPECT_EQ(rastered, (std::vector<std::pair<std::string, int>>{{"note", 41}}));
  EXPECT_NE(Object(w.pdf, 5).find("/Width 20 /Height 10 "), std::string::npos);
  EXPECT_NE(Object(w.pdf, 6).find("/Width 41 /Height 1 "), std::string::npos);
  EXPECT_NE(Object(w.pdf, 7).find("/Width 64 /Height 32 "), std::string::npos);
  // Named by their places in the plan.
  EXPECT_NE(Object(w.pdf, 3).find("/XObject << /Im0 5 0 R /Im1 6 0 R /Im2 7 0 R >>"),
            std::string::npos);
  EXPECT_TRUE(Sound(w.pdf, 5000, 110));
}

TEST(WritePDFTest, GoesOnWithoutPictures) {
  const std::string kGrey = "0.69 0.69 0.69 rg 0 0 100.000 50.000 re f\n";
  struct Case {
    const char* what;
    std::string kind;
    Source source;
    RasterFunc raster;
    std::string drawn;  // between the node's transform and its "Q"
  };
  const Source failing = [](std::string_view, int) -> core::Result<RGBA> {
    return core::Fail("no such item");
  };
  const Source empty = [](std::string_view, int) -> core::Result<RGBA> { return RGBA{}; };
  const Source broken = [](std::string_view, int) -> core::Result<RGBA> {
    RGBA pic = Plain(4, 4, {0, 0, 0, 255});
    pic.Pix.pop_back();
    return pic;
  };
  const RasterFunc raster_failing = [](const BoardNode&, int) -> core::Result<RGBA> {
    return core::Fail("no fonts");
  };
  const Case kCases[] = {
      {"an item whose picture fails", "item", failing, nullptr, kGrey},
      {"an item without a picture", "item", empty, nullptr, kGrey},
      {"an item whose picture is short of bytes", "item", broken, nullptr, kGrey},
      {"no source", "item", nullptr, nullptr, kGrey},
      {"a note without a raster", "note", nullptr, nullptr, ""},
      {"a note whose raster fails", "note", nullptr, raster_failing, ""},
      {"a sticker without a raster", "sticker", nullptr, nullptr, ""},
      {"a text without a raster", "text", nullptr, nullptr, ""},
      {"a kind of no drawing", "frame-like", nullptr, nullptr, ""},
  };
  for (const auto& c : kCases) {
    const Written w =
        Write({MakeNode("n", c.kind, 0, 0, 100, 50)}, c.source, {.Raster = c.raster});
    ASSERT_TRUE(w.result.has_value()) << c.what << ": " << w.result.error().Message();
    EXPECT_EQ(Data(Object(w.pdf, 4)),
              "1 0 0 -1 0 50.000 cm\nq\n1 0 0 1 0.000 0.000 cm\n" + c.drawn + "Q\n")
        << c.what;
    EXPECT_EQ(Count(w.pdf, " 0 obj\n"), 4) << c.what;
    EXPECT_TRUE(Sound(w.pdf, 100, 50)) << c.what;
  }
}

TEST(WritePDFTest, SharesGraphicsStatesByRoundedOpacity) {
  const std::string stroke = EncodePoints({{1, 1, 2}, {5, 5, 2}});
  const Written w = Write({
      WithProps("a", kNodeShape, 0, 0, 10, 10, R"({"fill":"#000000","opacity":0.504})"),
      WithProps("b", kNodeShape, 10, 0, 10, 10, R"({"fill":"#000000","opacity":0.5})"),
      WithProps("c", kNodeShape, 20, 0, 10, 10, R"({"fill":"#000000","opacity":0})"),
      WithProps("d", kNodeShape, 30, 0, 10, 10, R"({"fill":"#000000","opacity":1.5})"),
      WithProps("h", kNodeStroke, 40, 0, 10, 10,
                R"({"tool":"highlighter","opacity":1,"pts":")" + stroke + "\"}"),
  });
  ASSERT_TRUE(w.result.has_value()) << w.result.error().Message();
  const std::string content = Data(Object(w.pdf, 4));
  EXPECT_EQ(Count(content, "/GS0 gs\n"), 2);
  EXPECT_EQ(Count(content, "/GS1 gs\n"), 1);
  EXPECT_EQ(Count(content, " gs\n"), 3);
  EXPECT_NE(Object(w.pdf, 3).find("/Resources << /XObject << >> /ExtGState << "
                                  "/GS1 << /CA 0.40 /ca 0.40 >> /GS0 << /CA 0.50 /ca 0.50 >> "
                                  ">> >>"),
            std::string::npos)
      << Object(w.pdf, 3);
  EXPECT_TRUE(Sound(w.pdf, 50, 10));
}

TEST(WritePDFTest, LeavesOutNodesOfNoSize) {
  const Written w = Write({MakeNode("flat", kNodeShape, 0, 0, 0, 50),
                           WithProps("s", kNodeShape, 0, 0, 100, 50, R"({"fill":"#000000"})"),
                           MakeNode("thin", kNodeItem, 10, 10, 20, 0)});
  ASSERT_TRUE(w.result.has_value()) << w.result.error().Message();
  EXPECT_EQ(Data(Object(w.pdf, 4)),
            "1 0 0 -1 0 50.000 cm\nq\n1 0 0 1 0.000 0.000 cm\n0.0000 0.0000 0.0000 rg\n"
            "0.125 0.125 99.750 49.750 re\nf\nQ\n");
}

TEST(WritePDFTest, PaintsTheBackground) {
  struct Case {
    const char* what;
    std::optional<Color> bg;
    std::string first;
  };
  const Case kCases[] = {
      {"none", std::nullopt, "1 0 0 -1 0 50.000 cm\n"},
      {"opaque", Color{0, 128, 255, 255}, "0.0000 0.5020 1.0000 rg 0 0 100.000 50.000 re f\n"},
      // Premultiplied: 255 * 257 * 128 / 255 = 32896 of 65535.
      {"translucent", Color{255, 0, 0, 128}, "0.5020 0.0000 0.0000 rg 0 0 100.000 50.000 re f\n"},
  };
  for (const auto& c : kCases) {
    const Written w = Write({MakeNode("s", kNodeShape, 0, 0, 100, 50)}, nullptr, {.Background = c.bg});
    ASSERT_TRUE(w.result.has_value()) << c.what;
    EXPECT_TRUE(Data(Object(w.pdf, 4)).starts_with(c.first)) << c.what;
    EXPECT_TRUE(Sound(w.pdf, 100, 50)) << c.what;
  }
}

TEST(WritePDFTest, DeflatesALongContentStream) {
  Nodes nodes;
  for (int i = 0; i < 1500; ++i) {
    nodes.push_back(WithProps("l" + std::to_string(i), kNodeLine, i, 0, 10, 10,
                              R"({"ends":[0,0,1,1],"arrow":"both"})"));
  }
  const Written w = Write(nodes);
  ASSERT_TRUE(w.result.has_value()) << w.result.error().Message();
  const std::string body = Object(w.pdf, 4);
  EXPECT_TRUE(body.starts_with("<< /Filter /FlateDecode /Length ")) << body.substr(0, 60);
  const std::string content = Data(body);
  EXPECT_GT(content.size(), 65536u);
  EXPECT_TRUE(content.starts_with("1 0 0 -1 0 10.000 cm\nq\n"));
  EXPECT_EQ(Count(content, "q\n"), 1500);
  EXPECT_TRUE(Sound(w.pdf, 1509, 10));
}

TEST(WritePDFTest, ReturnsTheSinksError) {
  const core::Error full = core::Error::Sentinel("disk full");
  FakeGeometry fake;
  auto got = WritePDF([&](std::string_view) -> core::Result<void> { return core::Fail(full); },
                      {MakeNode("s", kNodeShape, 0, 0, 10, 10)}, nullptr, {}, fake.Geometry());
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().SameAs(full));
}

TEST(WritePDFTest, WritesNumbersWithPointsInAnyLocale) {
  const char* chosen = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const Written w = Write({WithProps("s", kNodeShape, 0.5, 0.25, 100.5, 50.5,
                                     R"({"color":"#808080","width":1.5,"opacity":0.5})")});
  std::setlocale(LC_ALL, "C");
  ASSERT_TRUE(w.result.has_value());
  EXPECT_EQ(Data(Object(w.pdf, 4)).find(','), std::string::npos) << chosen;
  EXPECT_EQ(Object(w.pdf, 3).find(','), std::string::npos) << chosen;
}

TEST(PdfWriterTest, ReturnsTheErrorOfAPictureItCannotStore) {
  struct Case {
    const char* what;
    RGBA pic;
    std::string error;
  };
  RGBA short_of_bytes = Plain(4, 4, {0, 0, 0, 255});
  short_of_bytes.Pix.resize(7);
  const Case kCases[] = {
      // JPEG sides end at 65535 pixels.
      {"too wide for JPEG", Plain(65536, 1, {0, 0, 0, 255}),
       "boards: cannot encode the picture as JPEG"},
      {"short of bytes", short_of_bytes, "boards: not a whole 4x4 picture of 7 bytes"},
  };
  for (const auto& c : kCases) {
    internal::pdfWriter w;
    w.reserve(4);
    auto got = w.image(c.pic);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_TRUE(got.error().Message().starts_with(c.error)) << got.error().Message();
    EXPECT_EQ(w.objs.size(), 4u) << c.what;
  }
}

}  // namespace
}  // namespace lumbra::boards
