// A plain picture in memory: 8-bit RGBA pixels, row after row.
#ifndef LUMBRA_IMGFIT_PICTURE_H_
#define LUMBRA_IMGFIT_PICTURE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumbra::imgfit {

// A Width by Height picture whose top-left pixel is (0, 0). Pix holds four
// bytes per pixel (red, green, blue, alpha), left to right, top row first.
struct RGBA {
  int Width = 0;
  int Height = 0;
  // True when the colour bytes are already multiplied by alpha / 255.
  bool Premultiplied = false;
  std::vector<uint8_t> Pix;

  // True when the picture has no pixels.
  bool Empty() const { return Width <= 0 || Height <= 0; }
  // True when both sides are above 0 and Pix holds exactly their pixels.
  bool Valid() const {
    return !Empty() && Pix.size() == static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4;
  }

  bool operator==(const RGBA&) const = default;
};

}  // namespace lumbra::imgfit

#endif  // LUMBRA_IMGFIT_PICTURE_H_
