// The make-Live-Photo tool: turns a few seconds of a video item into a Live
// Photo (a HEIC still and a MOV movie carrying one content identifier),
// made by one run of the recorder helper in its Live Photo mode.
#ifndef LUMBRA_PLUGINS_BUILTIN_LIVEMAKE_LIVEMAKE_H_
#define LUMBRA_PLUGINS_BUILTIN_LIVEMAKE_LIVEMAKE_H_

#include <string>
#include <string_view>

#include "core/error.h"
#include "plugins/api/plugin.h"

namespace lumbra::plugins::builtin::livemake {

// The recorder helper's program name.
inline constexpr char kRecorder[] = "lumbra-recorder";

// The request the recorder gets as its second argument.
struct Params {
  std::string In;       // "in": the video file
  double Start = 0;     // "start": seconds
  double Duration = 0;  // "duration": seconds
  double Still = 0;     // "still": seconds from the clip's start
  int MaxSide = 0;      // "maxSide": left out when 0
  std::string Dir;      // "dir": the output folder
  std::string Name;     // "name": the base name of both files

  // The JSON object, keys in this order.
  std::string JSON() const;
};

// The recorder's answer.
struct Made {
  std::string Still;   // "still": the HEIC's path
  std::string Motion;  // "motion": the MOV's path
  std::string ID;      // "id"
  std::string Error;   // "error"
};

// Reads the recorder's answer (unknown keys ignored).
core::Result<Made> ParseMade(std::string_view text);

class Plugin : public api::Plugin {
 public:
  // "lumbra.video-livephoto", built afresh.
  api::Manifest Manifest() const override;
  // The request for the first input, run through the recorder; the still
  // and the movie as two files named after the item with " Live".
  core::Result<api::Result> Run(const core::Context& ctx,
                                const api::Run& run) const override;
};

// The request the run's values make for its first input.
Params Request(const api::Run& run);

}  // namespace lumbra::plugins::builtin::livemake

#endif  // LUMBRA_PLUGINS_BUILTIN_LIVEMAKE_LIVEMAKE_H_
