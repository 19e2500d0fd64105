// The video compress tool: re-encodes video items into smaller MP4 files by
// a quality preset, under a chosen size, or small enough for WeChat, in
// H.264 or HEVC; with the sizes before and after, and a three-second trial.
#ifndef LUMBRA_PLUGINS_BUILTIN_VIDEOCOMPRESS_VIDEOCOMPRESS_H_
#define LUMBRA_PLUGINS_BUILTIN_VIDEOCOMPRESS_VIDEOCOMPRESS_H_

#include <string_view>

#include "ffmpeg/render.h"
#include "plugins/api/plugin.h"
#include "plugins/builtin/videokit/videokit.h"

namespace lumbra::plugins::builtin::videocompress {

class Plugin : public api::Plugin, public api::Estimator, public api::Sampler {
 public:
  // "lumbra.video-compress", built afresh.
  api::Manifest Manifest() const override;
  // Encodes the first input into "<stem>.mp4"; a result with only a
  // message when the quality presets do not make it smaller.
  core::Result<api::Result> Run(const core::Context& ctx,
                                const api::Run& run) const override;
  // The stored sizes of the inputs and the sizes their encodes would have,
  // from the probes alone; out keeps the sums so far when a probe fails.
  core::Result<void> Estimate(const core::Context& ctx, const api::Run& run,
                              api::Estimate* out) const override;
  // Three seconds (at most) of the first input from at, encoded into
  // "sample.mp4", with a still of the input and of the sample.
  core::Result<api::Sample> Sample(const core::Context& ctx,
                                   const api::Run& run,
                                   double at) const override;
};

// The encode request the values make of a probed input: its short side,
// codec word and bit rate (from the quality table, or the bit rate that
// fits the target size).
videokit::Request Job(const api::Values& values, std::string_view input,
                      std::string_view output, const ffmpeg::MediaInfo& info);

}  // namespace lumbra::plugins::builtin::videocompress

#endif  // LUMBRA_PLUGINS_BUILTIN_VIDEOCOMPRESS_VIDEOCOMPRESS_H_
