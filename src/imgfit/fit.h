// Picture fitting: shrinking a picture within a longer side, resampling it to
// an exact size, and the side at which the frames of an animation fit a
// memory budget. Sizes are whole pixels; divisions truncate toward zero.
#ifndef LUMBRA_IMGFIT_FIT_H_
#define LUMBRA_IMGFIT_FIT_H_

#include <cstdint>

#include "core/error.h"
#include "imgfit/picture.h"

namespace lumbra::imgfit {

// The resampling kernel of Scale and Fit, the caller's choice.
enum class Scaler {
  kNearest,
  kBilinear,
  kCatmullRom,
  kLanczos3,
};

// A picture size in pixels.
struct Size {
  int W = 0;
  int H = 0;

  bool operator==(const Size&) const = default;
};

// The size of a w by h picture brought within a longer side s: unchanged when
// s < 1 or the picture already fits (never enlarged); else the longer side
// becomes s and the other is scaled with it, at least 1.
Size FitSize(int w, int h, int s);

// A new width by height non-premultiplied picture into which the whole of pic
// is resampled by the scaler. Fails for a picture that is not Valid, for a
// size below 1 by 1, or when libvips fails.
core::Result<RGBA> Scale(const RGBA& pic, int width, int height, Scaler scaler);

// pic within a longer side of s: pic itself when s <= 0, when pic is empty or
// when it already fits; else Scale to FitSize.
core::Result<RGBA> Fit(RGBA pic, int s, Scaler scaler);

// The longer side (at most m when m > 0) at which n frames of a w by h
// animation, fitted to that side as 4-byte pixels, take at most b bytes;
// never below 256, nor below the animation's own longer side when that is
// smaller, so at that floor the budget may be passed. m itself when w, h, n
// or b is below 1.
int FramesSide(int w, int h, int n, int m, int64_t b);

}  // namespace lumbra::imgfit

#endif  // LUMBRA_IMGFIT_FIT_H_
