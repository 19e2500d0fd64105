#include "plugins/too_large.h"

#include <algorithm>

#include "i18n/i18n.h"
#include "safeimage/limit.h"

namespace lumbra::plugins {

std::string TooLargeError::Text() const {
  // MaxPixels over 2^20, rounded to the nearest whole megapixel.
  const int64_t mp = std::max<int64_t>((MaxPixels + 524288) / 1048576, 1);
  if (!Name.empty()) {
    return i18n::T(
        "%s is %d × %d, more than this tool takes (at most %d megapixels): "
        "make it smaller first.",
        Name, W, H, mp);
  }
  return i18n::T(
      "The picture is %d × %d, more than this tool takes (at most %d "
      "megapixels): make it smaller first.",
      W, H, mp);
}

core::Error TooLargeError::ToError() const {
  core::Error err(Text());
  if (Err && core::Is(*Err, safeimage::ErrPictureTooLarge)) {
    err = err.WithCause(*Err);
  } else {
    err = err.WithCause(safeimage::ErrPictureTooLarge);
  }
  return err.WithDetails(*this);
}

std::optional<TooLargeError> AsTooLarge(const core::Error& err,
                                        std::string_view name) {
  if (const auto* t = core::As<TooLargeError>(err)) return *t;
  if (const auto* s = core::As<safeimage::SizeError>(err)) {
    return TooLargeError{.Name = std::string(name),
                         .W = s->W,
                         .H = s->H,
                         .MaxPixels = s->MaxPixels,
                         .Err = err};
  }
  return std::nullopt;
}

}  // namespace lumbra::plugins
