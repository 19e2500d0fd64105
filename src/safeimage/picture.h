// A decoded picture held in memory.
#ifndef LUMBRA_SAFEIMAGE_PICTURE_H_
#define LUMBRA_SAFEIMAGE_PICTURE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/error.h"

// libvips' image type, for code that continues with libvips operations.
typedef struct _VipsImage VipsImage;

namespace lumbra::safeimage {

// A picture whose pixels are all in memory. Copies share the pixels, which
// are never changed.
class Picture {
 public:
  // The picture `image` holds, decoded into memory when it is not there yet.
  // The caller keeps its own reference to `image`.
  static core::Result<Picture> FromVips(VipsImage* image);

  // A picture made from 8-bit interleaved samples, row after row: 1 band is
  // grey, 2 grey and alpha, 3 sRGB, 4 sRGB and alpha.
  static core::Result<Picture> FromPixels(std::span<const uint8_t> samples,
                                          int width, int height, int bands);

  int Width() const;
  int Height() const;
  // The number of samples per pixel, alpha included.
  int Bands() const;
  // The colour interpretation as libvips names it: "srgb", "b-w", "cmyk",
  // "rgb16", "grey16", "multiband", ...
  std::string ColorModel() const;
  // The type of each sample as libvips names it: "uchar", "ushort", "float",
  // ...
  std::string SampleFormat() const;
  // All samples, interleaved, row after row.
  std::span<const uint8_t> Pixels() const;

  // The libvips image, borrowed: take a reference to keep it past this
  // Picture, and leave its pixels unchanged (copies share them).
  VipsImage* Vips() const { return image_.get(); }

 private:
  explicit Picture(std::shared_ptr<VipsImage> image)
      : image_(std::move(image)) {}

  std::shared_ptr<VipsImage> image_;
};

}  // namespace lumbra::safeimage

#endif  // LUMBRA_SAFEIMAGE_PICTURE_H_
