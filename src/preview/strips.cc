#include "preview/strips.h"

#include <utility>

#include "thumbstrip/sprite.h"

namespace lumbra::preview {

namespace {

Sprite FromThumbstrip(const thumbstrip::Sprite& s) {
  return Sprite{.Image = s.Image,
                .Count = static_cast<int>(s.Count),
                .Interval = s.Interval};
}

}  // namespace

StripMaker ThumbstripMaker(std::shared_ptr<thumbstrip::Service> strips) {
  StripMaker maker;
  maker.Make = [strips = std::move(strips)](
                   const core::Context& ctx, const std::string& base,
                   const std::string& video,
                   double duration) -> core::Result<Sprite> {
    auto sprite = strips->Sprite(ctx, base, video, duration);
    if (!sprite) return core::Fail(sprite.error());
    return FromThumbstrip(*sprite);
  };
  maker.Read = [](const std::string& base) -> std::optional<Sprite> {
    auto [sprite, usable] = thumbstrip::ReadSprite(base);
    if (!usable) return std::nullopt;
    return FromThumbstrip(sprite);
  };
  maker.NoFFmpeg = thumbstrip::ErrNoFFmpeg;
  return maker;
}

}  // namespace lumbra::preview
