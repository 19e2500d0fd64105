#include "settings/browse.h"

#include <algorithm>

#include "settings/text.h"

namespace lumbra::settings {

bool Browse::PagesVertical() const { return PageAxis != "horizontal"; }

bool Browse::SwipesVertical() const { return SwipeAxis != "horizontal"; }

bool Browse::TimelineVertical() const { return TimelineAxis == "vertical"; }

double Browse::Volume() const {
  if (PlayerMuted) return 0;
  if (!PlayerVolume) return 1;
  return std::clamp(*PlayerVolume, 0.0, 1.0);
}

namespace internal {

void NormalizeBrowse(Browse& b) {
  if (b.ThumbSize != 0) b.ThumbSize = std::clamp(b.ThumbSize, 96.0, 360.0);
  if (b.BesideWidth < 0) b.BesideWidth = 0;
  b.ThumbBack = OneOf(b.ThumbBack, {"checker", "black", "white"});
}

}  // namespace internal
}  // namespace lumbra::settings
