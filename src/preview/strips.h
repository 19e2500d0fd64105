// The hover strip maker of the preview service backed by the thumbstrip
// package: sprite sheets made and read back at the base paths the service
// chooses.
#ifndef LUMBRA_PREVIEW_STRIPS_H_
#define LUMBRA_PREVIEW_STRIPS_H_

#include <memory>

#include "preview/service.h"
#include "thumbstrip/strip.h"

namespace lumbra::preview {

// A StripMaker whose Make is strips' Sprite, whose Read is
// thumbstrip::ReadSprite (a usable index with its sheet) and whose NoFFmpeg
// is thumbstrip::ErrNoFFmpeg. strips is shared by every strip job, so two
// jobs for one video make its strip once.
StripMaker ThumbstripMaker(std::shared_ptr<thumbstrip::Service> strips);

}  // namespace lumbra::preview

#endif  // LUMBRA_PREVIEW_STRIPS_H_
