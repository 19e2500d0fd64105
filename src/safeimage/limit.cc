#include "safeimage/limit.h"

#include "core/format.h"

namespace lumbra::safeimage {

const core::Error ErrPictureTooLarge =
    core::Error::Sentinel("safeimage: picture too large to decode");

core::Error SizeError::ToError() const {
  return core::Error(core::Sprintf("%v: %d×%d (at most %d pixels)",
                                   ErrPictureTooLarge, W, H, MaxPixels))
      .WithCause(ErrPictureTooLarge)
      .WithDetails(*this);
}

core::Result<void> Check(int64_t width, int64_t height, int64_t limit) {
  if (limit <= 0) limit = kDefaultMaxPixels;
  // Both sides are at most the limit here; a side of 0 always passes, and
  // otherwise the division keeps the product test free of overflow.
  const bool fits = width >= 0 && height >= 0 && width <= limit &&
                    height <= limit && (width == 0 || height <= limit / width);
  if (fits) return {};
  return core::Fail(
      SizeError{.W = width, .H = height, .MaxPixels = limit}.ToError());
}

}  // namespace lumbra::safeimage
