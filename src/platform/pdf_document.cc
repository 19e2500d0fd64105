#include "platform/pdf_document.h"

#include <mutex>

#include <poppler-global.h>

#include "core/format.h"

namespace lumbra::platform::internal {
namespace {

// poppler writes its complaints about damaged files to standard error; the
// program reports failures through its own errors instead.
void DropPopplerMessage(const std::string&, void*) {}

void StartPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(DropPopplerMessage, nullptr);
  });
}

}  // namespace

core::Result<std::unique_ptr<poppler::document>> OpenPDF(
    const std::string& path) {
  if (path.empty()) return core::Fail("bad path");
  StartPoppler();
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_file(path));
  if (doc == nullptr) return core::Fail(core::Sprintf("not a PDF: %s", path));
  return doc;
}

ShownSize PageShownSize(const poppler::page& page) {
  const poppler::rectf box = page.page_rect(poppler::crop_box);
  const poppler::page::orientation_enum turn = page.orientation();
  if (turn == poppler::page::landscape || turn == poppler::page::seascape) {
    return {box.height(), box.width()};
  }
  return {box.width(), box.height()};
}

}  // namespace lumbra::platform::internal
