// The video trim tool: saves one or more stretches of a video item as new
// items, cut precisely (re-encoded, optionally smaller or at a lower frame
// rate) or fast (streams copied from the key frame before the in point).
#ifndef LUMBRA_PLUGINS_BUILTIN_VIDEOTRIM_VIDEOTRIM_H_
#define LUMBRA_PLUGINS_BUILTIN_VIDEOTRIM_VIDEOTRIM_H_

#include <cstdint>
#include <string_view>

#include "ffmpeg/render.h"
#include "plugins/api/plugin.h"

namespace lumbra::plugins::builtin::videotrim {

class Plugin : public api::Plugin {
 public:
  // "lumbra.video-trim", built afresh.
  api::Manifest Manifest() const override;
  // One file per stretch of the "spans" value, else of the in and out
  // points, in order; the first failure ends the run.
  core::Result<api::Result> Run(const core::Context& ctx,
                                const api::Run& run) const override;
};

// The bit rate of a precise cut: the "high" quality's bits per pixel and
// frame over the output size for short_side and the counted frame rate (the
// source's, lowered to fps when that is above 0; 30 when unknown; above 30
// counted at half).
int64_t ClipBitrate(const ffmpeg::MediaInfo& info, double fps,
                    std::string_view short_side);

}  // namespace lumbra::plugins::builtin::videotrim

#endif  // LUMBRA_PLUGINS_BUILTIN_VIDEOTRIM_VIDEOTRIM_H_
