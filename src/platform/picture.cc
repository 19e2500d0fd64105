#include "platform/picture.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/loader.h"
#include "platform/picture_pipeline.h"
#include "safeimage/vips_memory.h"

namespace lumbra::platform {
namespace {

// True when image is what an Image holds: 8-bit sRGB of 3 or 4 bands whose
// pixels lie in memory.
bool Plain(VipsImage* image) {
  const int bands = vips_image_get_bands(image);
  return safeimage::InMemory(image) &&
         vips_image_get_format(image) == VIPS_FORMAT_UCHAR &&
         vips_image_get_coding(image) == VIPS_CODING_NONE &&
         (bands == 3 || bands == 4);
}

}  // namespace

Image::Image(Image&& other) noexcept
    : ref_(std::exchange(other.ref_, nullptr)) {}

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    Release();
    ref_ = std::exchange(other.ref_, nullptr);
  }
  return *this;
}

Image Image::Adopt(VipsImage* image) { return Image(image); }

void Image::Release() {
  if (ref_ == nullptr) return;
  g_object_unref(ref_);
  ref_ = nullptr;
}

imgfit::Size Image::Size() const {
  if (ref_ == nullptr) return {};
  return {vips_image_get_width(ref_), vips_image_get_height(ref_)};
}

core::Result<imgfit::RGBA> Image::RGBA() const {
  if (ref_ == nullptr) return core::Fail("empty image");
  VipsPtr plain;
  VipsImage* image = ref_;
  if (!Plain(image)) {
    VipsPtr srgb = ToSRGB8(image);
    if (srgb) plain = Materialize(srgb.get());
    if (!plain) return core::Fail(VipsFailure("CGBitmapContextCreate failed"));
    image = plain.get();
  }
  const int width = vips_image_get_width(image);
  const int height = vips_image_get_height(image);
  const int bands = vips_image_get_bands(image);
  imgfit::RGBA out{.Width = width, .Height = height, .Premultiplied = true};
  out.Pix.resize(static_cast<size_t>(width) * height * 4);
  const auto* src = static_cast<const uint8_t*>(VIPS_IMAGE_ADDR(image, 0, 0));
  const size_t stride = VIPS_IMAGE_SIZEOF_LINE(image);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = src + stride * y;
    uint8_t* dst = out.Pix.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, row += bands, dst += 4) {
      const unsigned a = bands == 4 ? row[3] : 255;
      for (int c = 0; c < 3; ++c) dst[c] = (row[c] * a + 127) / 255;
      dst[3] = static_cast<uint8_t>(a);
    }
  }
  return out;
}

Image::Color Image::AverageColor() const {
  auto raster = RGBA();
  if (!raster || raster->Pix.empty()) return {128, 128, 128, 255};
  uint64_t sum[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < raster->Pix.size(); i += 4) {
    for (int c = 0; c < 4; ++c) sum[c] += raster->Pix[i + c];
  }
  const uint64_t n = raster->Pix.size() / 4;
  return {static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n),
          static_cast<uint8_t>(sum[2] / n), static_cast<uint8_t>(sum[3] / n)};
}

bool Image::HasAlpha() const {
  return ref_ != nullptr && vips_image_hasalpha(ref_);
}

Image RetainCGImage(VipsImage* image) {
  if (image == nullptr || !load()) return Image();
  if (Plain(image)) return Image::Adopt(Ref(image).release());
  VipsPtr srgb = ToSRGB8(image);
  if (!srgb) return Image();
  return Image::Adopt(Materialize(srgb.get()).release());
}

core::Result<Image> FromRGBA(const imgfit::RGBA& raster) {
  if (auto started = load(); !started) return core::Fail(started.error());
  if (raster.Width < 1 || raster.Height < 1) {
    return core::Fail("CGBitmapContextCreate failed");
  }
  const size_t size = static_cast<size_t>(raster.Width) * raster.Height * 4;
  std::vector<uint8_t> pixels(size, 0);
  std::memcpy(pixels.data(), raster.Pix.data(),
              std::min(size, raster.Pix.size()));
  if (raster.Premultiplied) {
    for (size_t i = 0; i < size; i += 4) {
      const unsigned a = pixels[i + 3];
      for (int c = 0; c < 3; ++c) {
        pixels[i + c] =
            a == 0 ? 0 : std::min(255u, (pixels[i + c] * 255u + a / 2) / a);
      }
    }
  }
  VipsImage* image = vips_image_new_from_memory_copy(
      pixels.data(), size, raster.Width, raster.Height, 4, VIPS_FORMAT_UCHAR);
  if (image == nullptr) {
    return core::Fail(VipsFailure("CGBitmapContextCreateImage failed"));
  }
  // Marked as sRGB, so that the encoders take the fourth band as alpha.
  image->Type = VIPS_INTERPRETATION_sRGB;
  return Image::Adopt(image);
}

}  // namespace lumbra::platform
