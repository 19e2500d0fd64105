#include <cstdint>
#include <memory>
#include <string>

#include "atomicfile/read.h"
#include "platform/pdf.h"
#include "platform/pdf_count.h"
#include "platform/pdf_document.h"

namespace lumbra::platform {
namespace {

// The largest locked PDF whose page count is read by hand; a larger one
// reports 0 pages.
constexpr int64_t kMaxLockedScan = int64_t{256} << 20;

}  // namespace

core::Result<PDFInfo> ReadPDF(const std::string& path) {
  auto doc = internal::OpenPDF(path);
  if (!doc) return core::Fail(doc.error());
  PDFInfo info;
  if ((*doc)->is_locked()) {
    info.Encrypted = true;
    if (auto bytes = atomicfile::ReadRegular(path, kMaxLockedScan)) {
      info.Pages = internal::PageCountFromStructure(*bytes);
    }
    return info;
  }
  info.Pages = (*doc)->pages();
  if (info.Pages > 0) {
    std::unique_ptr<poppler::page> first((*doc)->create_page(0));
    if (first != nullptr) {
      const internal::ShownSize size = internal::PageShownSize(*first);
      info.Width = size.width;
      info.Height = size.height;
    }
  }
  return info;
}

}  // namespace lumbra::platform
