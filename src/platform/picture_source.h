// Where this package's picture operations read from: the format told from the
// first bytes, the header read without decoding, and libvips' loader of that
// format run by name. For this package's own files.
#ifndef LUMBRA_PLATFORM_PICTURE_SOURCE_H_
#define LUMBRA_PLATFORM_PICTURE_SOURCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/picture_pipeline.h"

namespace lumbra::platform {

// The formats that reach libvips; BMP is read through safeimage.
enum class PictureFormat {
  kJPEG,
  kPNG,
  kGIF,
  kWebP,
  kTIFF,
  kHEIF,
  kJXL,
  kSVG,
  kBMP,
};

// A picture file (path non-empty) or bytes in memory, which the caller keeps
// alive while any image loaded from them lives.
struct PictureInput {
  std::string path;
  std::string_view bytes;

  bool IsFile() const { return !path.empty(); }
};

// The first bytes of the input, as many as the format test looks at. A file
// that cannot be opened or read fails with the system's reason (wrapping
// core::ErrNotFound when it is missing).
core::Result<std::string> HeadOf(const PictureInput& input);

// The format whose signature begins head, or nullopt for any other content.
std::optional<PictureFormat> FormatOf(std::string_view head);

// "no image in file": the error of content that is no picture this layer
// reads.
core::Error NoImage();

// What a picture's header declares about its first image: the stored width
// and height (before any orientation is applied), the EXIF orientation (1-8,
// 0 when absent) and the number of images (pages, frames) in the source.
struct SourceInfo {
  int64_t width = 0;
  int64_t height = 0;
  int64_t orientation = 0;
  int64_t count = 0;
};

// How a picture is loaded.
struct LoadOptions {
  bool sequential = false;  // read from top to bottom, once
  int shrink = 1;           // JPEG: 1, 2, 4 or 8, applied while decoding
  double scale = 1;         // WebP and SVG: scale applied while decoding
  int pages = 1;            // GIF and WebP: -1 loads every frame, stacked
};

// A loaded picture: libvips reads its pixels only when they are asked for,
// except BMP, which safeimage decodes whole within the cap given to Open.
struct Opened {
  VipsPtr image;
  SourceInfo info;
};

// Loads the input's first image with the loader of its format. The header
// alone is read, except for BMP, whose size is checked against `cap` (0 or
// less: the default) before it is decoded. A loader that fails gives
// "no image in file" with libvips' reason as its cause; safeimage's size
// error comes back unchanged.
core::Result<Opened> Open(const PictureInput& input, PictureFormat format,
                          const LoadOptions& options, int64_t cap);

// The info libvips read with image's header.
SourceInfo InfoOf(VipsImage* image);

// The delay of each frame of a picture loaded with every page, in
// milliseconds as the file gives them; empty when the file gives none.
std::vector<int> FrameDelays(VipsImage* image);

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_PICTURE_SOURCE_H_
