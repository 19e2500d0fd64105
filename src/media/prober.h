// The media prober: one file measured into a media record, with the width,
// height, page count and duration the library keeps on its item. Pictures
// are read through their properties, PDF documents through the PDF reader,
// sound and video through ffprobe or else the engine.
#ifndef LUMBRA_MEDIA_PROBER_H_
#define LUMBRA_MEDIA_PROBER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "media/meta.h"
#include "platform/pdf.h"

namespace lumbra::ffmpeg {
struct Tool;
}  // namespace lumbra::ffmpeg

namespace lumbra::media {

// "media: no ffprobe or engine to probe sound and video".
extern const core::Error ErrNoProber;

// The video of the engine's probe answer.
struct EngineVideo {
  std::string Codec;
  int Width = 0;
  int Height = 0;
  double FPS = 0;
  int Rotation = 0;
  std::string HDR;
};

// The engine's answer to "media.probe".
struct ProbeResult {
  std::string Format;
  double Duration = 0;
  bool HasAudio = false;
  bool HasVideo = false;
  int AudioTracks = 0;
  std::string Codec;  // of the sound, in the engine's names ("lpcm", ...)
  int SampleRate = 0;
  int Channels = 0;
  int Bits = 0;
  int64_t BitRate = 0;
  std::optional<EngineVideo> Video;
};

// What Probe learnt. Meta holds what was found before an error, too.
struct Probed {
  media::Meta Meta;
  int64_t Width = 0;  // as shown: rotation and orientation applied
  int64_t Height = 0;
  int64_t Pages = 0;
  double Duration = 0;  // seconds
  std::optional<core::Error> Err;
};

struct Prober {
  // The ffmpeg in use; unset counts as "ffmpeg is not set up".
  std::function<core::Result<std::shared_ptr<const ffmpeg::Tool>>(
      const core::Context&)>
      Tool;
  // The engine's probe of the file at a path; unset: no engine.
  std::function<core::Result<ProbeResult>(const core::Context&,
                                          const std::string&)>
      Engine;
  // A picture's property map; unset: platform::ImageProperties.
  std::function<core::Result<core::Json>(const std::string&)> ImageProperties;
  // A PDF's facts; unset: platform::ReadPDF.
  std::function<core::Result<platform::PDFInfo>(const std::string&)> PDF;
  // Whether AV1 is decoded in hardware; unset: no.
  std::function<bool()> HardwareAV1;

  // Measures the file at path as an item of kind ("image", "pdf", "audio",
  // "video"; other kinds give only the version and the source). A file that
  // cannot be examined gives a record without source and that error.
  Probed Probe(const core::Context& ctx, const std::string& path,
               const std::string& kind) const;
};

}  // namespace lumbra::media

#endif  // LUMBRA_MEDIA_PROBER_H_
