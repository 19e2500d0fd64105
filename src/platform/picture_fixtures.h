// Pictures made by this package's tests, with libvips.
#ifndef LUMBRA_PLATFORM_PICTURE_FIXTURES_H_
#define LUMBRA_PLATFORM_PICTURE_FIXTURES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imgfit/picture.h"

typedef struct _VipsImage VipsImage;

namespace lumbra::platform::fixtures {

// The colours of the four quarters of Quarters' pictures, as stored.
inline constexpr uint8_t kTopLeft[3] = {255, 0, 0};        // red
inline constexpr uint8_t kTopRight[3] = {0, 255, 0};       // green
inline constexpr uint8_t kBottomLeft[3] = {0, 0, 255};     // blue
inline constexpr uint8_t kBottomRight[3] = {255, 255, 0};  // yellow

// A width × height picture whose quarters have the colours above, encoded
// by libvips' saver for `format` ("jpeg", "png", "gif", "webp", "tiff",
// "heif", "jxl"), with an EXIF orientation when `orientation` is above 0.
// "bmp" is written by hand as 24-bit rows. "" when libvips cannot write it.
std::string Quarters(std::string_view format, int width, int height,
                     int orientation = 0);

// An SVG document of the same quarters, width × height.
std::string QuartersSVG(int width, int height);

// A PNG declaring width × height whose image data is not valid: reading its
// pixels fails, reading its header does not.
std::string PNGHeaderOnly(uint32_t width, uint32_t height);

// A 1-bit black PNG of width × height, small on disk whatever its size.
std::string BlackPNG(int width, int height);

// An animation in `format` ("gif" or "webp") of width × height frames, one
// per delay (milliseconds), each filled with its own grey.
std::string Animation(std::string_view format, int width, int height,
                      const std::vector<int>& delays_ms);

// The colour of the pixel at (x, y) of a premultiplied RGBA raster.
struct Pixel {
  int r, g, b, a;
};
Pixel At(const imgfit::RGBA& raster, int x, int y);

// True when pixel is within `tolerance` of colour in each of red, green and
// blue.
bool Near(const Pixel& pixel, const uint8_t (&colour)[3], int tolerance = 40);

}  // namespace lumbra::platform::fixtures

#endif  // LUMBRA_PLATFORM_PICTURE_FIXTURES_H_
