#include "platform/pdf.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/pdf_test_files.h"
#include "testutil/testutil.h"

namespace lumbra::platform {
namespace {

using pdftest::MakePDF;
using pdftest::Page;

// A black 100 × 100 point square in the top-left corner of an unturned
// 612 × 792 page.
const char kTopLeftSquare[] = "0 0 0 rg 0 692 100 100 re f";

class PdfTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.Join(name);
    testutil::WriteFile(path, bytes);
    return path;
  }
  // A ten-page PDF locked with the user password "user-pw".
  std::string Locked() {
    const std::string plain = Write("plain.pdf", pdftest::PlainPDF(10));
    const std::string locked = dir_.Join("locked.pdf");
    EXPECT_TRUE(pdftest::Encrypt(plain, locked, "user-pw"));
    return locked;
  }

  testutil::TempDir dir_;
};

struct Delivered {
  int page;
  int width;
  int height;
};

std::vector<Delivered> RunPages(core::Result<void>& result, const std::string& path,
                                int side, int first, int last,
                                int stop_at = 0) {
  std::vector<Delivered> got;
  result = PDFPages(path, side, first, last, [&](int n, PageRaster r) {
    EXPECT_EQ(r.Pix.size(), static_cast<size_t>(r.Width) * r.Height * 4);
    got.push_back({n, r.Width, r.Height});
    return n != stop_at;
  });
  return got;
}

TEST_F(PdfTest, ReadPDFGivesPagesAndTheFirstPageAsShown) {
  struct Case {
    const char* name;
    int rotate;
    double want_w, want_h;
  } cases[] = {
      {"upright", 0, 612, 792},
      {"turned a quarter", 90, 792, 612},
      {"upside down", 180, 612, 792},
      {"turned three quarters", 270, 792, 612},
      {"turned past a full turn", 450, 792, 612},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        Write("r.pdf", MakePDF({Page{.rotate = c.rotate}, Page{.width = 10}}));
    auto info = ReadPDF(path);
    ASSERT_TRUE(info.has_value()) << info.error().Message();
    EXPECT_EQ(info->Pages, 2);
    EXPECT_EQ(info->Width, c.want_w);
    EXPECT_EQ(info->Height, c.want_h);
    EXPECT_FALSE(info->Encrypted);
  }
}

TEST_F(PdfTest, ReadPDFOfALockedPDFGivesItsPageCountAndNoSize) {
  auto info = ReadPDF(Locked());
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  EXPECT_TRUE(info->Encrypted);
  EXPECT_EQ(info->Pages, 10);
  EXPECT_EQ(info->Width, 0);
  EXPECT_EQ(info->Height, 0);
}

TEST_F(PdfTest, AnEncryptedPDFWithoutAUserPasswordReadsAndDraws) {
  const std::string plain = Write("plain.pdf", MakePDF({Page{.rotate = 90}}));
  const std::string open = dir_.Join("open.pdf");
  ASSERT_TRUE(pdftest::Encrypt(plain, open, ""));
  auto info = ReadPDF(open);
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  EXPECT_FALSE(info->Encrypted);
  EXPECT_EQ(info->Pages, 1);
  EXPECT_EQ(info->Width, 792);

  core::Result<void> result;
  const auto got = RunPages(result, open, 1000, 1, 1);
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].width, 1000);
  EXPECT_EQ(got[0].height, 773);
}

TEST_F(PdfTest, ReadPDFRefusesWhatIsNoPDF) {
  const std::string text = Write("notes.txt", "just some words\n");
  const std::string missing = dir_.Join("missing.pdf");
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {text, "not a PDF: " + text},
      {missing, "not a PDF: " + missing},
      {"", "bad path"},
  };
  for (const Case& c : cases) {
    auto info = ReadPDF(c.path);
    ASSERT_FALSE(info.has_value()) << c.path;
    EXPECT_EQ(info.error().Message(), c.want);
    core::Result<void> result;
    EXPECT_TRUE(RunPages(result, c.path, 100, 1, 5).empty());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().Message(), c.want);
  }
}

TEST_F(PdfTest, PagesAreTurnedByTheirRotation) {
  const std::string path =
      Write("turned.pdf", MakePDF({Page{.rotate = 90, .content = kTopLeftSquare}}));
  PageRaster page;
  auto result = PDFPages(path, 1000, 1, 1, [&](int, PageRaster r) {
    page = std::move(r);
    return true;
  });
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  ASSERT_EQ(page.Width, 1000);
  ASSERT_EQ(page.Height, 773);
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &page.Pix[(static_cast<size_t>(y) * page.Width + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // Turned clockwise, the page's top-left corner is shown top right.
  EXPECT_EQ(pixel(page.Width - 20, 20), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(20, 20), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(page.Width - 20, page.Height - 20),
            (std::vector<int>{255, 255, 255, 255}));
}

TEST_F(PdfTest, PagesFollowTheRangeAndTheCallback) {
  const std::string path = Write("ten.pdf", pdftest::PlainPDF(10));
  struct Case {
    const char* name;
    int first, last, stop_at;
    std::vector<int> want;
  } cases[] = {
      {"a stop at page 3 ends after three", 1, 10, 3, {1, 2, 3}},
      {"a first page below 1 starts at 1", -4, 2, 0, {1, 2}},
      {"a last page past the end ends there", 9, 99, 0, {9, 10}},
      {"a last page below the first gives none", 5, 4, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::Result<void> result;
    const auto got = RunPages(result, path, 50, c.first, c.last, c.stop_at);
    ASSERT_TRUE(result.has_value()) << result.error().Message();
    std::vector<int> numbers;
    for (const Delivered& d : got) numbers.push_back(d.page);
    EXPECT_EQ(numbers, c.want);
  }
}

TEST_F(PdfTest, PageSizes) {
  struct Case {
    const char* name;
    Page page;
    int side;
    int want_w, want_h;
  } cases[] = {
      {"a quarter turn swaps the sides", {.rotate = 90}, 1000, 1000, 773},
      {"upright", {}, 1000, 773, 1000},
      {"the crop box's origin does not matter", {.x = -50, .y = 300}, 1000, 773,
       1000},
      {"a longest side of 0 gives one white pixel", {}, 0, 1, 1},
      {"a thin page keeps one pixel across", {.width = 1, .height = 5000}, 100, 1,
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("p.pdf", MakePDF({c.page}));
    PageRaster page;
    auto result = PDFPages(path, c.side, 1, 1, [&](int, PageRaster r) {
      page = std::move(r);
      return true;
    });
    ASSERT_TRUE(result.has_value()) << result.error().Message();
    EXPECT_EQ(page.Width, c.want_w);
    EXPECT_EQ(page.Height, c.want_h);
    if (c.side == 0) {
      EXPECT_EQ(page.Pix, std::vector<uint8_t>(4, 0xff));
    }
  }
}

TEST_F(PdfTest, PagesFailWithoutDrawing) {
  const std::string locked = Locked();
  const std::string thin = Write(
      "thin.pdf", MakePDF({Page{}, Page{.width = 0, .height = 100}, Page{}}));
  const std::string square = Write("square.pdf", pdftest::PlainPDF(2));
  struct Case {
    const char* name;
    std::string path;
    int side;
    std::string want;
    std::vector<int> delivered;
  } cases[] = {
      {"a locked PDF", locked, 100, "the PDF is locked with a password", {}},
      {"a page without width, after the pages before it", thin, 100,
       "empty page", {1}},
      // 20000 × 20000 is above 268,435,456 pixels: refused before drawing.
      {"a raster above the pixel cap", square, 20000,
       "CGBitmapContextCreate failed", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::Result<void> result;
    const auto got = RunPages(result, c.path, c.side, 1, 10);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().Message(), c.want);
    std::vector<int> numbers;
    for (const Delivered& d : got) numbers.push_back(d.page);
    EXPECT_EQ(numbers, c.delivered);
  }
}

TEST_F(PdfTest, SeparateCallsRunAtTheSameTime) {
  const std::string a = Write("a.pdf", pdftest::PlainPDF(6));
  const std::string b =
      Write("b.pdf", MakePDF(std::vector<Page>(6, Page{.content = kTopLeftSquare})));
  int pages[2] = {0, 0};
  {
    std::jthread first([&] {
      EXPECT_TRUE(PDFPages(a, 300, 1, 6, [&](int, PageRaster) {
                    ++pages[0];
                    return true;
                  }).has_value());
    });
    std::jthread second([&] {
      EXPECT_TRUE(PDFPages(b, 300, 1, 6, [&](int, PageRaster) {
                    ++pages[1];
                    return true;
                  }).has_value());
      EXPECT_TRUE(ReadPDF(a).has_value());
    });
  }
  EXPECT_EQ(pages[0], 6);
  EXPECT_EQ(pages[1], 6);
}

}  // namespace
}  // namespace lumbra::platform
