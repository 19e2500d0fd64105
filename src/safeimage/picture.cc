#include "safeimage/picture.h"

#include <vips/vips.h>

#include "core/format.h"
#include "safeimage/vips_error.h"
#include "safeimage/vips_memory.h"
#include "safeimage/vips_start.h"

namespace lumbra::safeimage {
namespace {

std::shared_ptr<VipsImage> Own(VipsImage* image) {
  return std::shared_ptr<VipsImage>(image,
                                    [](VipsImage* im) { g_object_unref(im); });
}

}  // namespace

core::Result<Picture> Picture::FromVips(VipsImage* image) {
  if (auto started = StartVips(); !started) return core::Fail(started.error());
  if (image == nullptr) return core::Fail("safeimage: no picture");
  VipsImage* in_memory =
      InMemory(image) ? vips_image_copy_memory(image) : ComputeInMemory(image);
  if (in_memory == nullptr) return core::Fail(TakeVipsError("safeimage"));
  return Picture(Own(in_memory));
}

core::Result<Picture> Picture::FromPixels(std::span<const uint8_t> samples,
                                          int width, int height, int bands) {
  if (auto started = StartVips(); !started) return core::Fail(started.error());
  if (width <= 0 || height <= 0 || bands < 1 || bands > 4 ||
      samples.size() != static_cast<size_t>(width) *
                            static_cast<size_t>(height) *
                            static_cast<size_t>(bands)) {
    return core::Fail(core::WrapAs(
        core::ErrInvalidRequest,
        core::Sprintf(
            "safeimage: %d samples do not make a %d×%d picture of %d bands",
            samples.size(), width, height, bands)));
  }
  VipsImage* image = vips_image_new_from_memory_copy(
      samples.data(), samples.size(), width, height, bands, VIPS_FORMAT_UCHAR);
  if (image == nullptr) return core::Fail(TakeVipsError("safeimage"));
  return Picture(Own(image));
}

int Picture::Width() const { return vips_image_get_width(image_.get()); }

int Picture::Height() const { return vips_image_get_height(image_.get()); }

int Picture::Bands() const { return vips_image_get_bands(image_.get()); }

std::string Picture::ColorModel() const {
  return vips_enum_nick(VIPS_TYPE_INTERPRETATION,
                        vips_image_get_interpretation(image_.get()));
}

std::string Picture::SampleFormat() const {
  return vips_enum_nick(VIPS_TYPE_BAND_FORMAT,
                        vips_image_get_format(image_.get()));
}

std::span<const uint8_t> Picture::Pixels() const {
  // The image was made in memory, so its data is there without computing.
  VipsImage* image = image_.get();
  return {static_cast<const uint8_t*>(VIPS_IMAGE_ADDR(image, 0, 0)),
          static_cast<size_t>(VIPS_IMAGE_SIZEOF_IMAGE(image))};
}

}  // namespace lumbra::safeimage
