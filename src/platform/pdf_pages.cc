#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <poppler-image.h>
#include <poppler-page-renderer.h>

#include "platform/pdf.h"
#include "platform/pdf_document.h"

namespace lumbra::platform {
namespace {

// Pixels along a shown side of `points` at scale s: halves away from zero,
// at least 1.
int64_t PagePixels(double points, double s) {
  const double px = std::round(points * s);
  if (!(px >= 1)) return 1;
  if (px > static_cast<double>(kMaxPageRasterPixels)) {
    return kMaxPageRasterPixels + 1;
  }
  return static_cast<int64_t>(px);
}

// A renderer drawing antialiased, on white, into ARGB32 images.
void SetUpRenderer(poppler::page_renderer& renderer) {
  renderer.set_render_hints(poppler::page_renderer::antialiasing |
                            poppler::page_renderer::text_antialiasing |
                            poppler::page_renderer::text_hinting);
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_paper_color(0xffffffff);
}

core::Result<PageRaster> DrawPage(poppler::page_renderer& renderer,
                                  const poppler::page& page, int longest_side) {
  const internal::ShownSize shown = internal::PageShownSize(page);
  if (!(shown.width > 0) || !(shown.height > 0)) {
    return core::Fail("empty page");
  }
  const double s =
      std::max(0, longest_side) / std::max(shown.width, shown.height);
  const int64_t pw = PagePixels(shown.width, s);
  const int64_t ph = PagePixels(shown.height, s);
  // Refused before any pixel memory is taken; pw and ph are each at most
  // kMaxPageRasterPixels + 1, so their product does not overflow.
  if (pw * ph > kMaxPageRasterPixels) {
    return core::Fail("CGBitmapContextCreate failed");
  }
  PageRaster raster;
  raster.Width = static_cast<int>(pw);
  raster.Height = static_cast<int>(ph);
  raster.Pix.assign(static_cast<size_t>(pw * ph * 4), 0xff);
  if (s <= 0) return raster;  // a page drawn at no size is all white

  // poppler turns the page by its own rotation and draws its crop box.
  const double dpi = 72.0 * s;
  const poppler::image img =
      renderer.render_page(&page, dpi, dpi, 0, 0, raster.Width, raster.Height,
                           poppler::rotate_0);
  if (!img.is_valid() || img.width() < raster.Width ||
      img.height() < raster.Height) {
    return core::Fail("CGBitmapContextCreate failed");
  }
  // ARGB32 is one native-endian word a pixel (B, G, R, A bytes on this
  // machine's order), premultiplied as the raster is.
  const int stride = img.bytes_per_row();
  const auto* src = reinterpret_cast<const uint8_t*>(img.const_data());
  for (int y = 0; y < raster.Height; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * stride;
    uint8_t* out = raster.Pix.data() + static_cast<size_t>(y) * raster.Width * 4;
    for (int x = 0; x < raster.Width; ++x) {
      const uint32_t argb = static_cast<uint32_t>(row[4 * x]) |
                            static_cast<uint32_t>(row[4 * x + 1]) << 8 |
                            static_cast<uint32_t>(row[4 * x + 2]) << 16 |
                            static_cast<uint32_t>(row[4 * x + 3]) << 24;
      out[4 * x] = static_cast<uint8_t>(argb >> 16);
      out[4 * x + 1] = static_cast<uint8_t>(argb >> 8);
      out[4 * x + 2] = static_cast<uint8_t>(argb);
      out[4 * x + 3] = static_cast<uint8_t>(argb >> 24);
    }
  }
  return raster;
}

}  // namespace

core::Result<void> PDFPages(const std::string& path, int longest_side,
                            int first, int last, const PageFunc& fn) {
  auto doc = internal::OpenPDF(path);
  if (!doc) return core::Fail(doc.error());
  if ((*doc)->is_locked()) {
    return core::Fail("the PDF is locked with a password");
  }
  const int count = (*doc)->pages();
  poppler::page_renderer renderer;
  SetUpRenderer(renderer);
  const int from = std::max(first, 1);
  const int to = std::min(last, count);
  for (int number = from; number <= to; ++number) {
    std::unique_ptr<poppler::page> page((*doc)->create_page(number - 1));
    if (page == nullptr) continue;
    auto raster = DrawPage(renderer, *page, longest_side);
    if (!raster) return core::Fail(raster.error());
    if (!fn(number, std::move(*raster))) return {};
  }
  return {};
}

}  // namespace lumbra::platform
