// A decoded picture held by the platform's picture library, as the decoding,
// thumbnail and encoding operations of this package hand it around.
#ifndef LUMBRA_PLATFORM_PICTURE_H_
#define LUMBRA_PLATFORM_PICTURE_H_

#include <cstdint>

#include "core/error.h"
#include "imgfit/fit.h"
#include "imgfit/picture.h"

// libvips' image type; its header stays out of this one.
typedef struct _VipsImage VipsImage;

namespace lumbra::platform {

// One reference to a picture whose pixels lie in memory as 8-bit sRGB, with
// or without an alpha band (kept straight, not multiplied). Whoever receives
// an Image owns that reference; it is dropped by Release or at the end of
// the Image's life. An Image is not shared between threads while it is
// released.
class Image {
 public:
  Image() = default;
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() { Release(); }

  // Takes over one reference to image (nullptr makes an empty Image).
  static Image Adopt(VipsImage* image);

  // Drops the reference; a second call, or one on an empty Image, does
  // nothing.
  void Release();

  // True when the Image holds no picture (never made, or released).
  bool Empty() const { return ref_ == nullptr; }

  // The width and height in pixels; 0 × 0 when empty.
  imgfit::Size Size() const;

  // The picture as premultiplied 8-bit RGBA (Premultiplied set), rows from the
  // top. Fails with "empty image" when there is no picture.
  core::Result<imgfit::RGBA> RGBA() const;

  // The mean red, green, blue and alpha of the premultiplied picture,
  // truncated; 128, 128, 128, 255 when it cannot be drawn.
  struct Color {
    uint8_t R = 0, G = 0, B = 0, A = 0;
    bool operator==(const Color&) const = default;
  };
  Color AverageColor() const;

  // True when the picture carries an alpha band.
  bool HasAlpha() const;

  // The libvips picture, borrowed; nullptr when empty.
  VipsImage* Vips() const { return ref_; }

 private:
  explicit Image(VipsImage* ref) : ref_(ref) {}

  VipsImage* ref_ = nullptr;
};

// A new Image holding an extra reference to a libvips picture owned
// elsewhere, brought into memory as 8-bit sRGB first when it is not such a
// picture yet; an empty Image when image is nullptr or libvips cannot start.
Image RetainCGImage(VipsImage* image);

// An Image of the raster's pixels. A premultiplied raster is brought back to
// straight alpha. A raster whose pixels fall short leaves the rest of the
// picture transparent black. Fails with "CGBitmapContextCreate failed" for a
// raster without width or height.
core::Result<Image> FromRGBA(const imgfit::RGBA& raster);

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_PICTURE_H_
