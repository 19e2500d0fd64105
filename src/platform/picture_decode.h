// Decoding pictures: whole, as thumbnails bounded by a longer side, one
// rectangle at a time, and the frames of animations. A file reaches the
// decoders only when its first bytes name a format this layer reads (JPEG,
// PNG, GIF, WebP, TIFF, HEIF and AVIF, JPEG XL, SVG, BMP); anything else
// fails with "no image in file". Every decode but the region decode checks
// the size the header declares against a pixel cap before any pixel is
// decoded, failing with safeimage's size error ("safeimage: picture too large
// to decode: W×H (at most N pixels)", which Is safeimage::ErrPictureTooLarge).
#ifndef LUMBRA_PLATFORM_PICTURE_DECODE_H_
#define LUMBRA_PLATFORM_PICTURE_DECODE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "imgfit/picture.h"
#include "platform/picture.h"

namespace lumbra::platform {

// The pixel cap of the frames of an animation: 8192 × 8192.
inline constexpr int64_t kFramesMaxPixels = 67108864;

// The picture of the file at path as stored (no orientation applied), within
// safeimage's default cap. Errors: "bad path" for an empty path;
// "CGImageSourceCreateWithURL failed" when the file cannot be read (wrapping
// core::ErrNotFound when it is missing); "no image in file"; the size error;
// "CGImageSourceCreateImageAtIndex failed" when the pixels do not decode.
core::Result<Image> DecodeFile(const std::string& path);

// DecodeFile over bytes in memory; "empty" for no bytes.
core::Result<Image> DecodeData(std::string_view bytes);

// A thumbnail and what its source declares. The width, height, orientation
// and image count are filled whenever the source could be read, also beside
// a size error or a failed thumbnail, and are 0 when it could not be.
struct Thumbnail {
  core::Result<Image> image;
  int64_t width = 0;        // stored pixels, before orientation
  int64_t height = 0;       // stored pixels, before orientation
  int64_t orientation = 0;  // EXIF 1-8, 0 when absent
  int64_t count = 0;        // images in the source
};

// The first image of the file at path, upright, its longer side brought down
// to `side` pixels (never enlarged; 0 or less: the picture's own size),
// decoded at a reduced size where the format allows, never whole first. `cap`
// is the pixel cap (0 or less: safeimage's default). Errors: "bad path";
// "CGImageSourceCreateWithURL failed: " and the path when the file cannot be
// read; "no image in file"; the size error;
// "CGImageSourceCreateThumbnailAtIndex failed".
Thumbnail ThumbnailFile(const std::string& path, int side, int64_t cap);

// ThumbnailFile with the side chosen by fit from the stored width and height.
Thumbnail ThumbnailFileFit(const std::string& path,
                           const std::function<int(int64_t, int64_t)>& fit,
                           int64_t cap);

// ThumbnailFile over bytes in memory; "empty" for no bytes.
Thumbnail ThumbnailData(std::string_view bytes, int side, int64_t cap);

// The rectangle [x0, x1) × [y0, y1) of the upright picture at path, scaled
// to out_width × out_height and upright, as premultiplied RGBA. The
// rectangle is clipped to the picture. Pictures above safeimage's default cap
// are refused (decoding one row band of them could still take their whole
// size in memory). Errors: "empty region" unless x0 < x1, y0 < y1 and both
// output sides are above 0; "bad path"; "CGImageSourceCreateWithURL failed";
// "no image in file"; the size error; "mirrored pictures are not decoded by
// region" for the mirrored orientations (2, 4, 5, 7); // "CGImageCreateWithImageInRect failed" when the rectangle misses the
// picture;
// "CGImageSourceCreateImageAtIndex failed".
core::Result<imgfit::RGBA> DecodeRegion(const std::string& path, int x0,
                                        int y0, int x1, int y1,
                                        int out_width, int out_height);

// The frames of an animation and how long each is shown.
struct Animation {
  std::vector<Image> frames;
  std::vector<std::chrono::nanoseconds> delays;
};

// The frames of the GIF or WebP animation at path, in order, upright, at the
// longer side imgfit::FramesSide picks for the side hint and the byte
// budget; decoding stops before the frame that would take the frames' RGBA
// bytes past the budget, the first frame always being kept. A delay below
// 20 ms (absent ones included) becomes 100 ms. Other pictures give their
// first image. The cap is kFramesMaxPixels a frame. Errors as
// ThumbnailFile's, with "CGImageSourceCreateThumbnailAtIndex failed" when no
// frame decodes.
core::Result<Animation> Frames(const std::string& path, int side_hint,
                               int64_t budget);

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_PICTURE_DECODE_H_
