// The decoding entry points the pages hand to their loaders and use
// elsewhere: thumbnail-sized, whole, by region, animation frames and the
// desktop thumbnailer's pictures, as RGBA. Long screenshots (".png" files
// with a row index) are read by segment instead of whole.
#ifndef LUMBRA_THUMBS_LOADER_DECODE_H_
#define LUMBRA_THUMBS_LOADER_DECODE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "imgfit/picture.h"

namespace lumbra::thumbs {

// The largest source DecodeThumb takes: 64 Mi pixels.
inline constexpr int64_t kThumbMaxPixels = 67108864;
// The largest source DecodeFileSize takes: 256 Mi pixels.
inline constexpr int64_t kFileMaxPixels = 268435456;
// The largest file DecodeFile reads: 512 MiB.
inline constexpr int64_t kMaxFileBytes = 536870912;

// The picture at path within side pixels on its longer side, from sources of
// at most kThumbMaxPixels. The grid's default decoding.
core::Result<imgfit::RGBA> DecodeThumb(const std::string& path, int side);
// The same with sources of at most kFileMaxPixels; side 0 or less decodes
// the whole picture.
core::Result<imgfit::RGBA> DecodeFileSize(const std::string& path, int side);
// The whole picture at path, read whole first (at most kMaxFileBytes).
core::Result<imgfit::RGBA> DecodeFile(const std::string& path);
// The rectangle [x0, x1) × [y0, y1) of the picture at path at width × height.
core::Result<imgfit::RGBA> DecodeRegion(const std::string& path, int x0,
                                        int y0, int x1, int y1, int width,
                                        int height);

// The frames of an animation and how long each is shown.
struct Frames {
  std::vector<imgfit::RGBA> pictures;
  std::vector<std::chrono::nanoseconds> delays;
};
// The frames of the animation at path within side and a byte budget; frames
// after the first one that cannot be converted are dropped, and an error
// comes back only when none could be.
core::Result<Frames> DecodeFrames(const std::string& path, int side,
                                  int64_t budget);
// The desktop thumbnailer's picture of the file at path for size pixels;
// "no thumbnail for this file" when it makes none.
core::Result<imgfit::RGBA> QuickLookImage(const std::string& path, int size);

namespace internal {
// decodeFileSize: the long-screenshot road for ".png" files, then the whole
// picture (side ≤ 0 and limit ≥ kFileMaxPixels) or a thumbnail within limit.
core::Result<imgfit::RGBA> DecodeFileSize(const std::string& path, int side,
                                          int64_t limit);
}  // namespace internal

}  // namespace lumbra::thumbs

#endif  // LUMBRA_THUMBS_LOADER_DECODE_H_
