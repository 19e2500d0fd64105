#include "safeimage/vips_memory.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstring>

namespace lumbra::safeimage {

bool InMemory(const VipsImage* image) {
  switch (image->dtype) {
    case VIPS_IMAGE_SETBUF:
    case VIPS_IMAGE_SETBUF_FOREIGN:
    case VIPS_IMAGE_MMAPIN:
    case VIPS_IMAGE_MMAPINRW:
      return true;
    default:
      return false;
  }
}

VipsImage* ComputeInMemory(VipsImage* image) {
  VipsImage* out = vips_image_new_memory();
  // Takes the size, format and metadata of `image`.
  if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, image, nullptr) !=
          0 ||
      vips_image_write_prepare(out) != 0) {
    g_object_unref(out);
    return nullptr;
  }
  int tile_width = 0;
  int tile_height = 0;
  int strip = 0;
  vips_get_tile_size(image, &tile_width, &tile_height, &strip);
  strip = std::max(strip, 1);
  VipsRegion* region = vips_region_new(image);
  const size_t line = VIPS_IMAGE_SIZEOF_LINE(out);
  for (int top = 0; top < image->Ysize; top += strip) {
    VipsRect rect{0, top, image->Xsize, std::min(strip, image->Ysize - top)};
    if (vips_region_prepare(region, &rect) != 0) {
      g_object_unref(region);
      g_object_unref(out);
      return nullptr;
    }
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
      std::memcpy(VIPS_IMAGE_ADDR(out, 0, y), VIPS_REGION_ADDR(region, 0, y),
                  line);
    }
  }
  g_object_unref(region);
  return out;
}

}  // namespace lumbra::safeimage
