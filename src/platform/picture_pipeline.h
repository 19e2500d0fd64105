// libvips steps shared by this package's picture operations: colour
// conversion, resizing, turning upright and bringing pixels into memory.
// For this package's own files.
#ifndef LUMBRA_PLATFORM_PICTURE_PIPELINE_H_
#define LUMBRA_PLATFORM_PICTURE_PIPELINE_H_

#include <memory>

#include "core/error.h"

typedef struct _VipsImage VipsImage;

namespace lumbra::platform {

// Owns one reference to a libvips image.
struct VipsUnref {
  void operator()(VipsImage* image) const;
};
using VipsPtr = std::unique_ptr<VipsImage, VipsUnref>;

// A new reference to image.
VipsPtr Ref(VipsImage* image);

// The error `text`, with libvips' pending error text (which it clears) as
// its cause, so the text stays as given while the reason stays reachable.
core::Error VipsFailure(const char* text);

// image as 8-bit sRGB with 3 bands, or 4 when it has alpha: an embedded
// colour profile is applied, grey and CMYK become sRGB, deeper samples are
// brought down to 8 bits and bands past an alpha band are dropped. nullptr
// with libvips' error text set when libvips fails.
VipsPtr ToSRGB8(VipsImage* image);

// image resampled to exactly width × height, alpha weighed so that
// transparent pixels lend no colour. nullptr on failure.
VipsPtr ResizeTo(VipsImage* image, int width, int height);

// image turned upright for an EXIF orientation (1-8; other values leave it
// as it is). nullptr on failure.
VipsPtr Orient(VipsImage* image, int64_t orientation);

// A memory image with image's pixels, computed on the calling thread, so
// that a loader's error is never lost. nullptr on failure.
VipsPtr Materialize(VipsImage* image);

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_PICTURE_PIPELINE_H_
