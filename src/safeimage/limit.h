// The pixel limit that every decode is checked against before any pixel
// memory is allocated.
#ifndef LUMBRA_SAFEIMAGE_LIMIT_H_
#define LUMBRA_SAFEIMAGE_LIMIT_H_

#include <cstdint>

#include "core/error.h"

namespace lumbra::safeimage {

// The limit used when a call passes 0 or less: 16384 × 16384 pixels.
inline constexpr int64_t kDefaultMaxPixels = 268435456;

// "safeimage: picture too large to decode": the cause of every SizeError.
extern const core::Error ErrPictureTooLarge;

// A picture refused for its declared size.
struct SizeError {
  int64_t W = 0;          // declared width
  int64_t H = 0;          // declared height
  int64_t MaxPixels = 0;  // the limit that was applied

  // The error "safeimage: picture too large to decode: W×H (at most MaxPixels
  // pixels)", which Is ErrPictureTooLarge and carries this SizeError.
  core::Error ToError() const;
};

// Accepts a width and height when neither is negative, neither exceeds the
// limit and their product does not either; otherwise fails with a SizeError.
// A limit of 0 or less means kDefaultMaxPixels.
core::Result<void> Check(int64_t width, int64_t height, int64_t limit);

}  // namespace lumbra::safeimage

#endif  // LUMBRA_SAFEIMAGE_LIMIT_H_
