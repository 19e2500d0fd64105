// PDF files written by hand for the tests of this package.
#ifndef LUMBRA_PLATFORM_PDF_TEST_FILES_H_
#define LUMBRA_PLATFORM_PDF_TEST_FILES_H_

#include <string>
#include <vector>

namespace lumbra::platform::pdftest {

// One page: its media box (which is also its crop box) of width × height
// points at (x, y), its /Rotate, and the drawing operators of its content.
struct Page {
  double width = 612;
  double height = 792;
  int rotate = 0;
  std::string content;
  double x = 0;
  double y = 0;
};

// A PDF of the pages, with a correct cross-reference table.
std::string MakePDF(const std::vector<Page>& pages);

// `pages` plain 100 × 100 point pages.
std::string PlainPDF(int pages);

// Runs qpdf to encrypt `in` into `out` with AES-256, the given user password
// ("" for one that opens without asking) and an owner password. False when
// qpdf failed.
bool Encrypt(const std::string& in, const std::string& out,
             const std::string& user_password);

}  // namespace lumbra::platform::pdftest

#endif  // LUMBRA_PLATFORM_PDF_TEST_FILES_H_
