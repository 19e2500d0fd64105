// Opening PDF documents with poppler-cpp, shared by ReadPDF and PDFPages.
// Internal to the package: it names poppler's types.
#ifndef LUMBRA_PLATFORM_PDF_DOCUMENT_H_
#define LUMBRA_PLATFORM_PDF_DOCUMENT_H_

#include <memory>
#include <string>

#include <poppler-document.h>
#include <poppler-page.h>

#include "core/error.h"

namespace lumbra::platform::internal {

// The document at path, opened without a password. A password-locked
// document opens too, with is_locked() true; only its lock state may be
// asked of it (poppler crashes on a page count of such a document).
// Errors: "bad path" for an empty path, "not a PDF: <path>".
core::Result<std::unique_ptr<poppler::document>> OpenPDF(
    const std::string& path);

// The size of a page as shown, in points: its crop box, with width and
// height swapped when its rotation is 90 or 270 degrees.
struct ShownSize {
  double width = 0;
  double height = 0;
};
ShownSize PageShownSize(const poppler::page& page);

}  // namespace lumbra::platform::internal

#endif  // LUMBRA_PLATFORM_PDF_DOCUMENT_H_
