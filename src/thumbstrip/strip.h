// Strips: small key frames of a video cut by ffmpeg at a fixed interval into
// a cache folder with a record of the video, and the service that makes them
// once for concurrent callers and packs them into sprites.
#ifndef LUMBRA_THUMBSTRIP_STRIP_H_
#define LUMBRA_THUMBSTRIP_STRIP_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "thumbstrip/sprite.h"

namespace lumbra::ffmpeg {
struct StripOptions;
}

namespace lumbra::thumbstrip {

// "thumbstrip: no ffmpeg": no ffmpeg program is set up.
extern const core::Error ErrNoFFmpeg;

// The box the frames of a strip fit in, in pixels.
inline constexpr int kBox = 160;

struct Config {
  // The ffmpeg program's path; empty when there is none.
  std::function<std::string()> FFmpeg;
  // Receives a log line (printf-style format already applied); may be empty.
  std::function<void(const std::string&)> Logf;
};

// A strip on disk.
struct Strip {
  std::string Dir;      // the frames folder: 00001.jpg ... and strip.json
  double Interval = 0;  // seconds between frames
  int64_t Count = 0;
  int64_t Width = 0;  // of the first frame
  int64_t Height = 0;
};

// Cuts frames: given a context, the ffmpeg path and the options, the number
// of frames written.
using StripFunc = std::function<core::Result<int>(
    const core::Context&, const std::string&, const ffmpeg::StripOptions&)>;

// Seconds between frames for a video length: 2 up to 20 minutes, else the
// length in 600 steps rounded up to the hundredth of a second.
double Interval(double length);

class Service {
 public:
  explicit Service(Config cfg);
  // The same with another way of cutting frames (tests).
  Service(Config cfg, StripFunc strip);

  // The strip of the video in folder's "thumbs" subfolder, reused while the
  // video's path, size and modification time and the interval match, else
  // made afresh and swapped in whole. One caller makes a folder's strip while
  // others for the same video wait for it. Fails with "thumbstrip: the
  // video's length is unknown" for length ≤ 0, "thumbstrip: %s is a folder",
  // ErrNoFFmpeg, ffmpeg's error or the context's.
  core::Result<Strip> Get(const core::Context& ctx, const std::string& folder,
                          const std::string& video, double length);

  // The sprite of the video at base ("<base>.jpg" and "<base>.json"),
  // reused while it matches the video and interval, else packed from a strip
  // made in a temporary folder that is removed afterwards.
  core::Result<thumbstrip::Sprite> Sprite(const core::Context& ctx,
                                          const std::string& base,
                                          const std::string& video,
                                          double length);

 private:
  struct Call;
  core::Result<Strip> GetOnce(const core::Context& ctx,
                              const std::string& folder,
                              const std::string& video, double length);
  core::Result<Strip> Make(const core::Context& ctx, const std::string& folder,
                           const std::string& video, const Source& src,
                           double interval, double length);

  Config cfg_;
  StripFunc strip_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Call>> inflight_;
};

}  // namespace lumbra::thumbstrip

#endif  // LUMBRA_THUMBSTRIP_STRIP_H_
