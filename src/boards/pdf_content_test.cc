#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/ink.h"
#include "boards/pdf_internal.h"
#include "boards/pdf_testing_test.h"

namespace lumbra::boards::internal {
namespace {

using library::kNodeLine;
using library::kNodeShape;
using library::kNodeStroke;
using testing::FakeGeometry;
using testing::MakeNode;
using testing::WithProps;

// The content written for one node's vector drawing in its own box.
std::string Vector(const BoardNode& node, FakeGeometry& fake, bool light = false) {
  const ShapeGeometry geometry = fake.Geometry();
  pdfContent c{.light = light, .geometry = &geometry};
  c.vector(node, {0, 0, node.W, node.H});
  return c.buf;
}

TEST(PdfNumbersTest, PutsFixedDecimals) {
  struct Case {
    const char* pattern;
    std::vector<double> values;
    std::string want;
  };
  const Case kCases[] = {
      {"%3 %3 m", {1, -2.5}, "1.000 -2.500 m"},
      {"%4 %5 %2", {0.12345, 0.123456, 0.505}, "0.1235 0.12346 0.51"},
      {"%3", {1e7}, "10000000.000"},
      {"%3 %3", {std::nan(""), INFINITY}, "0.000 0.000"},  // never "nan" in a PDF
      {"100%% %3", {1}, "100%% 1.000"},
  };
  for (const auto& c : kCases) {
    std::string out;
    switch (c.values.size()) {
      case 1: put(out, c.pattern, {c.values[0]}); break;
      case 2: put(out, c.pattern, {c.values[0], c.values[1]}); break;
      default: put(out, c.pattern, {c.values[0], c.values[1], c.values[2]}); break;
    }
    EXPECT_EQ(out, c.want) << c.pattern;
  }
}

TEST(PdfContentTest, ReadsColours) {
  struct Case {
    const char* color;
    bool light;
    std::string want;
  };
  const Case kCases[] = {
      {"#ff8000", false, "1.0000 0.5020 0.0000 RG\n"},
      {"#FF8000", false, "1.0000 0.5020 0.0000 RG\n"},
      {"", false, "0.1100 0.1100 0.1100 RG\n"},
      {"red", false, "0.1100 0.1100 0.1100 RG\n"},
      {"#fff", false, "0.1100 0.1100 0.1100 RG\n"},
      {"#ff80001", false, "0.1100 0.1100 0.1100 RG\n"},
      // Reading stops at the first character that is no hexadecimal digit.
      {"#12zz56", false, "0.0000 0.0000 0.0706 RG\n"},
      {"#zz0000", false, "0.0000 0.0000 0.0000 RG\n"},
      {"", true, "0.9255 0.9255 0.9255 RG\n"},
      {"#1c1c1c", true, "0.9255 0.9255 0.9255 RG\n"},
      {"#1c1c1c", false, "0.1098 0.1098 0.1098 RG\n"},
      {"#ff0000", true, "1.0000 0.0000 0.0000 RG\n"},
  };
  for (const auto& c : kCases) {
    pdfContent content{.light = c.light};
    content.rgb(c.color, "RG");
    EXPECT_EQ(content.buf, c.want) << c.color << (c.light ? " light" : "");
  }
}

TEST(PdfContentTest, NamesOneGraphicsStatePerHundredth) {
  pdfContent c;
  for (double a : {0.5, 0.504, 1.0, 1.5, 0.4, 0.125, 0.005}) c.alpha(a);
  // 0.125 is 12.5 hundredths, rounded away from zero.
  EXPECT_EQ(c.buf, "/GS0 gs\n/GS0 gs\n/GS1 gs\n/GS2 gs\n/GS3 gs\n");
  std::string res;
  c.resources(res);
  EXPECT_EQ(res,
            " /ExtGState << /GS3 << /CA 0.01 /ca 0.01 >> /GS2 << /CA 0.13 /ca 0.13 >>"
            " /GS1 << /CA 0.40 /ca 0.40 >> /GS0 << /CA 0.50 /ca 0.50 >> >>");
  std::string none;
  pdfContent{}.resources(none);
  EXPECT_EQ(none, "");
}

TEST(PdfContentTest, TurnsNodesAboutTheirCentres) {
  struct Case {
    const char* what;
    double rotation;
    std::string want;
  };
  const Case kCases[] = {
      {"upright", 0, "q\n1 0 0 1 10.000 20.000 cm\n"},
      {"a quarter turn", 90,
       "q\n1 0 0 1 60.000 45.000 cm 0.00000 1.00000 -1.00000 0.00000 0 0 cm "
       "1 0 0 1 -50.000 -25.000 cm\n"},
      {"not a number", std::nan(""), "q\n1 0 0 1 10.000 20.000 cm\n"},
  };
  for (const auto& c : kCases) {
    BoardNode n = MakeNode("n", kNodeShape, 0, 0, 100, 50);
    n.Rotation = c.rotation;
    pdfContent content;
    content.begin(n, {10, 20, 100, 50});
    EXPECT_EQ(content.buf, c.want) << c.what;
  }
}

TEST(PdfContentTest, DrawsLines) {
  // 100 by 10 boxes, drawn left to right through the middle.
  const std::string kInk = "0.1100 0.1100 0.1100 RG\n0.1100 0.1100 0.1100 rg\n";
  struct Case {
    const char* what;
    std::string props;
    std::string want;
  };
  const Case kCases[] = {
      // Width 2: heads 10 long, the stroke stopping 6 short of each.
      {"an arrow at the end", R"({"width":2,"ends":[0,0.5,1,0.5],"arrow":"end"})",
       kInk + "2.000 w 1 J\n0.000 5.000 m 94.000 5.000 l S\n"
              "100.000 5.000 m 90.000 10.500 l 90.000 -0.500 l h f\n"},
      {"arrows at both ends", R"({"width":2,"ends":[0,0.5,1,0.5],"arrow":"both"})",
       kInk + "2.000 w 1 J\n6.000 5.000 m 94.000 5.000 l S\n"
              "100.000 5.000 m 90.000 10.500 l 90.000 -0.500 l h f\n"
              "0.000 5.000 m 10.000 -0.500 l 10.000 10.500 l h f\n"},
      // The thinnest line is 0.25 wide: heads 4.75 long.
      {"thin, coloured, translucent",
       R"({"color":"#ff0000","opacity":0.5,"ends":[0,0,1,1]})",
       "/GS0 gs\n1.0000 0.0000 0.0000 RG\n1.0000 0.0000 0.0000 rg\n0.250 w 1 J\n"
       "0.000 0.000 m 100.000 10.000 l S\n"},
      {"dashed", R"({"width":1,"ends":[0,0.5,1,0.5],"dash":true})",
       kInk + "1.000 w 1 J\n0.000 5.000 m 50.000 5.000 l S\n"},
      {"ends that coincide", R"({"ends":[0.5,0.5,0.5,0.5],"arrow":"both"})",
       kInk + "0.250 w 1 J\n50.000 5.000 m 50.000 5.000 l S\n"},
      {"ends that coincide, dashed", R"({"ends":[0.5,0.5,0.5,0.5],"dash":true})",
       kInk + "0.250 w 1 J\n"},
  };
  for (const auto& c : kCases) {
    FakeGeometry fake;
    EXPECT_EQ(Vector(WithProps("l", kNodeLine, 0, 0, 100, 10, c.props), fake), c.want)
        << c.what;
  }
}

TEST(PdfContentTest, DashesTheShortenedStroke) {
  FakeGeometry fake;
  Vector(WithProps("l", kNodeLine, 0, 0, 100, 10,
                   R"({"width":2,"ends":[0,0.5,1,0.5],"arrow":"both","dash":true})"),
         fake);
  EXPECT_EQ(fake.dash_args, (std::vector<double>{6, 5, 94, 5, 2}));
}

TEST(PdfContentTest, DrawsShapes) {
  // 50 by 30 boxes; a width of 2 insets the figure to (1, 1, 48, 28).
  struct Case {
    const char* what;
    std::string props;
    std::string want;
  };
  const Case kCases[] = {
      {"a rectangle, outline only", R"({"color":"#000000","width":2})",
       "0.0000 0.0000 0.0000 RG\n2.000 w 1 j\n1.000 1.000 48.000 28.000 re\nS\n"},
      {"filled and outlined", R"({"shape":"rect","fill":"#ffffff","color":"#000000","width":2})",
       "1.0000 1.0000 1.0000 rg\n0.0000 0.0000 0.0000 RG\n2.000 w 1 j\n"
       "1.000 1.000 48.000 28.000 re\nB\n"},
      {"filled only: the outline width still insets", R"({"shape":"rect","fill":"#ffffff"})",
       "1.0000 1.0000 1.0000 rg\n0.125 0.125 49.750 29.750 re\nf\n"},
      {"neither", R"({"shape":"nonesuch","width":2})", "1.000 1.000 48.000 28.000 re\nn\n"},
      {"a diamond", R"({"shape":"diamond","width":2})",
       "25.000 1.000 m 49.000 15.000 l 25.000 29.000 l 1.000 15.000 l h\nn\n"},
      {"a triangle", R"({"shape":"triangle","width":2})",
       "25.000 1.000 m 49.000 29.000 l 1.000 29.000 l h\nn\n"},
      {"an ellipse", R"({"shape":"ellipse","width":2})",
       "49.000 15.000 m\n"
       "49.000 22.732 38.255 29.000 25.000 29.000 c\n"
       "11.745 29.000 1.000 22.732 1.000 15.000 c\n"
       "1.000 7.268 11.745 1.000 25.000 1.000 c\n"
       "38.255 1.000 49.000 7.268 49.000 15.000 c h\nn\n"},
      // The radius is held to half the shorter side, 14.
      {"a rounded rectangle", R"({"shape":"roundrect","radius":100,"width":2})",
       "15.000 1.000 m\n35.000 1.000 l\n"
       "42.732 1.000 49.000 7.268 49.000 15.000 c\n49.000 15.000 l\n"
       "49.000 22.732 42.732 29.000 35.000 29.000 c\n15.000 29.000 l\n"
       "7.268 29.000 1.000 22.732 1.000 15.000 c\n1.000 15.000 l\n"
       "1.000 7.268 7.268 1.000 15.000 1.000 c\nh\nn\n"},
      {"a star from its outline", R"({"shape":"star","width":2})",
       "1.000 1.000 m\n49.000 1.000 l\n1.000 29.000 l\nh\nn\n"},
      {"a bubble without an outline paints nothing", R"({"shape":"bubble","fill":"#ffffff"})",
       "1.0000 1.0000 1.0000 rg\n"},
  };
  for (const auto& c : kCases) {
    FakeGeometry fake;
    EXPECT_EQ(Vector(WithProps("s", kNodeShape, 0, 0, 50, 30, c.props), fake), c.want) << c.what;
  }
}

TEST(PdfContentTest, DrawsInkInRunsOfOneWidth) {
  // Points one unit apart, which the curve leaves as they are; widths 1.1
  // and 2.1 round to the quarters 1 and 2.
  const std::string pts = EncodePoints({{0, 0, 1}, {1, 0, 1.1}, {2, 0, 2}, {3, 0, 2.1}, {4, 0, 1}});
  auto props = [&](const std::string& more) {
    return R"({"pts":")" + pts + "\"" + more + "}";
  };
  struct Case {
    const char* what;
    std::string props;
    std::string want;
  };
  const Case kCases[] = {
      {"a pen", props(R"(,"color":"#000000")"),
       "0.0000 0.0000 0.0000 RG\n1 J 1 j\n"
       "1.000 w\n0.000 0.000 m\n1.000 0.000 l\n2.000 0.000 l\nS\n"
       "2.000 w\n1.000 0.000 m\n2.000 0.000 l\n3.000 0.000 l\n4.000 0.000 l\nS\n"
       "1.000 w\n3.000 0.000 m\n4.000 0.000 l\nS\n"},
      {"a highlighter: one path at the first width, 0.4 of its opacity",
       props(R"(,"tool":"highlighter","color":"#000000")"),
       "/GS0 gs\n0.0000 0.0000 0.0000 RG\n1 J 1 j\n"
       "1.000 w\n0.000 0.000 m\n1.000 0.000 l\n2.000 0.000 l\n3.000 0.000 l\n4.000 0.000 l\nS\n"},
      {"a dot", R"({"pts":")" + EncodePoints({{2, 3, 0.1}}) + "\"}",
       "0.1100 0.1100 0.1100 RG\n1 J 1 j\n0.250 w\n2.000 3.000 m\n2.010 3.000 l\nS\n"},
      {"points that cannot be read", R"({"pts":"!!","opacity":0.5})", ""},
      {"no points", R"({"opacity":0.5})", ""},
  };
  for (const auto& c : kCases) {
    FakeGeometry fake;
    EXPECT_EQ(Vector(WithProps("k", kNodeStroke, 0, 0, 10, 10, c.props), fake), c.want)
        << c.what;
  }
}

}  // namespace
}  // namespace lumbra::boards::internal
