// The extract-audio tool: saves the sound of a video item, or a stretch of
// it chosen on the timeline, as a new M4A, MP3 or WAV item.
#ifndef LUMBRA_PLUGINS_BUILTIN_EXTRACTAUDIO_EXTRACTAUDIO_H_
#define LUMBRA_PLUGINS_BUILTIN_EXTRACTAUDIO_EXTRACTAUDIO_H_

#include <string>
#include <utility>
#include <vector>

#include "plugins/api/plugin.h"

namespace lumbra::plugins::builtin::extractaudio {

class Plugin : public api::Plugin {
 public:
  // "lumbra.extract-audio", built afresh.
  api::Manifest Manifest() const override;
  // Writes the first input's sound into the work folder, named by the
  // item's stem and, for a stretch, its file clocks joined by "–".
  core::Result<api::Result> Run(const core::Context& ctx,
                                const api::Run& run) const override;
};

// The stretch the "start" and "end" values choose of a video of duration
// seconds: the end is the duration when unset, 0 or less, or past a known
// duration; the start is 0 when below 0 or not below the end.
std::pair<double, double> Stretch(const api::Values& values, double duration);

// args with "-ss" start and "-t" length (three decimals each) put in front
// of its first "-i"; unchanged for the whole of the video or without "-i".
std::vector<std::string> Trim(const std::vector<std::string>& args,
                              double start, double end, double duration);

}  // namespace lumbra::plugins::builtin::extractaudio

#endif  // LUMBRA_PLUGINS_BUILTIN_EXTRACTAUDIO_EXTRACTAUDIO_H_
