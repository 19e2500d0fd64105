// What ffprobe tells of one media file.
#ifndef LUMBRA_FFMPEG_PROBE_H_
#define LUMBRA_FFMPEG_PROBE_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumbra::ffmpeg {

struct Stream {
  std::string Codec;
  int SampleRate = 0;  // sound
  int Channels = 0;    // sound
  int Bits = 0;        // bits per sample, for "pcm_" codecs only
  int64_t BitRate = 0;
  int Width = 0;     // as stored, before rotation
  int Height = 0;    // as stored, before rotation
  double FPS = 0;    // average frame rate
  int Rotation = 0;  // display rotation: 0, 90, 180 or 270
  std::string HDR;   // "pq", "hlg" or ""
  std::string Tag;   // codec tag, such as "hvc1"
  std::string Profile;
  std::string PixFmt;
  std::string Transfer;   // "" for "unknown"
  std::string Primaries;  // "" for "unknown"
  std::string Language;
};

struct Probe {
  std::string Format;   // the container's format names, comma-separated
  double Duration = 0;  // seconds: the container's, else the first stream's
  int64_t BitRate = 0;
  std::vector<Stream> Audio;
  std::vector<Stream> Video;  // without attached cover pictures
  std::map<std::string, std::string>
      Tags;  // container tags, keys in lower case
};

// Reads ffprobe's JSON answer ("-show_format -show_streams"); "ffprobe: %w"
// when it is not that JSON.
core::Result<Probe> ParseProbe(std::string_view json);

}  // namespace lumbra::ffmpeg

#endif  // LUMBRA_FFMPEG_PROBE_H_
