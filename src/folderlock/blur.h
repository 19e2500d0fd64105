// The blurred cover of an item under a locked folder: a picture reduced to
// a coarse grid of average colours, scaled up and box-blurred three times,
// which keeps the overall colours and hides every detail. Pure: the same
// input gives the same output.
#ifndef LUMBRA_FOLDERLOCK_BLUR_H_
#define LUMBRA_FOLDERLOCK_BLUR_H_

#include <cstdint>
#include <vector>

namespace lumbra::folderlock {

// A decoded picture: 8-bit red, green, blue and alpha per pixel, alpha
// premultiplied, rows top to bottom without padding. MinX and MinY are the
// picture's top-left corner in its own coordinates (only the size matters
// here).
struct RGBA {
  int MinX = 0;
  int MinY = 0;
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pix;  // Width · Height · 4 bytes

  bool operator==(const RGBA&) const = default;
};

// The blurred picture for a cover of `size` pixels along its longer side,
// with the input's proportions and its origin at (0, 0). An empty picture,
// one whose pixels fall short of its size, or a size below 1 gives a 1 × 1
// transparent picture.
RGBA Blur(const RGBA& picture, int size);

}  // namespace lumbra::folderlock

#endif  // LUMBRA_FOLDERLOCK_BLUR_H_
