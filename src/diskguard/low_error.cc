#include "diskguard/low_error.h"

#include "humanize/sizes.h"
#include "i18n/i18n.h"

namespace lumbra::diskguard {

const core::Error ErrInsufficientStorage =
    core::Error::Sentinel("insufficient storage");

std::string LowError::Text() const {
  const std::string free = humanize::Bytes(Free);
  if (Need == -1) {
    return i18n::T(
        "Not enough free space for it: Lumbra keeps %s free, and %s is free. "
        "Free some space and try again.",
        humanize::Bytes(Floor()), free);
  }
  if (Need < 1) {
    return i18n::T(
        "The disk is almost full (%s free): Lumbra's background work is "
        "paused. Free some space and it goes on.",
        free);
  }
  return i18n::T(
      "Not enough free space: %s is needed, and Lumbra keeps %s free; %s is "
      "free. Free some space and try again.",
      humanize::Bytes(Need), humanize::Bytes(Floor()), free);
}

core::Error LowError::ToError() const {
  return core::Error(Text())
      .WithCause(ErrInsufficientStorage)
      .WithDetails(*this);
}

}  // namespace lumbra::diskguard
