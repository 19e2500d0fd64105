// The pieces of the generator its tests reach.
#ifndef LUMBRA_THUMBS_GENERATOR_INTERNAL_H_
#define LUMBRA_THUMBS_GENERATOR_INTERNAL_H_

#include <cstdint>
#include <string>

#include "core/error.h"
#include "imgfit/picture.h"
#include "platform/picture.h"
#include "safeimage/picture.h"

namespace lumbra::thumbs::internal {

// An encoded thumbnail in the making.
struct Encoded {
  std::string Bytes;
  bool Transparent = false;
  int64_t Width = 0, Height = 0;
  uint8_t R = 128, G = 128, B = 128;  // the mean colour
  int64_t SourceWidth = 0, SourceHeight = 0;
};

// A platform picture as PNG when any pixel is not opaque, else JPEG at
// quality, with its mean colour made straight.
core::Result<Encoded> NativeEncode(const platform::Image& image,
                                   double quality);
// An RGBA picture the same way, its mean colour weighted by alpha; the JPEG
// quality is cut to whole percent.
core::Result<Encoded> PortableEncode(const imgfit::RGBA& pic, double quality);
// The native way: the platform's reduced decode at Long of the source size
// (at most 64 Mi source pixels), encoded natively; the source size upright.
core::Result<Encoded> Native(const std::string& path, int size,
                             double quality);
// The portable way: decoded whole (at most 256 Mi pixels), scaled with
// Catmull-Rom; a picture that does not decode wraps ErrNoThumbnail.
core::Result<Encoded> Portable(const std::string& path, int size,
                               double quality);
// 8-bit samples of 1 to 4 bands as straight RGBA.
core::Result<imgfit::RGBA> ToRGBA(const safeimage::Picture& pic);

}  // namespace lumbra::thumbs::internal

#endif  // LUMBRA_THUMBS_GENERATOR_INTERNAL_H_
