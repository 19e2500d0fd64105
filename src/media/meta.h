// The media metadata record of an item: its container, streams, picture and
// PDF facts, camera facts, tags and keywords, and the playback plan, stored
// as one compact JSON object.
#ifndef LUMBRA_MEDIA_META_H_
#define LUMBRA_MEDIA_META_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "media/plan.h"

namespace lumbra::media {

// The size and modification time of a file when it was probed.
struct Stamp {
  int64_t Size = 0;
  int64_t MTime = 0;  // Unix milliseconds

  // MTime as a point in time.
  std::chrono::system_clock::time_point Time() const;
  bool operator==(const Stamp&) const = default;
};

struct Video {
  std::string Codec;
  std::string Tag;
  std::string Profile;
  std::string PixFmt;
  int Width = 0;   // as stored, before rotation
  int Height = 0;  // as stored, before rotation
  double FPS = 0;  // kept to three decimals
  int64_t BitRate = 0;
  int Rotation = 0;  // degrees
  std::string HDR;
  std::string Transfer;
  std::string Primaries;
  bool operator==(const Video&) const = default;
};

struct Audio {
  std::string Codec;
  int SampleRate = 0;
  int Channels = 0;
  int Bits = 0;
  int64_t BitRate = 0;
  std::string Language;
  bool operator==(const Audio&) const = default;
};

struct Image {
  std::string ColorModel;  // "RGB", "Gray", "CMYK", ...
  std::string Profile;     // colour profile name
  int Depth = 0;           // bits per component
  bool Alpha = false;
  int Orientation = 0;  // EXIF 2 to 8; upright is 0
  double DPI = 0;
  int Frames = 0;  // of an animation; a single frame is 0
  bool operator==(const Image&) const = default;
};

struct PDF {
  double PageWidth = 0;   // points, three decimals
  double PageHeight = 0;  // points, three decimals
  bool Encrypted = false;
  bool operator==(const PDF&) const = default;
};

struct GPS {
  double Lat = 0;  // south negative
  double Lon = 0;  // west negative
  double Alt = 0;  // metres, below sea level negative
  bool operator==(const GPS&) const = default;
};

struct Camera {
  std::string Make;
  std::string Model;
  std::string Lens;
  std::string Taken;  // as the file states it
  double ExposureTime = 0;
  double FNumber = 0;
  int ISO = 0;
  double FocalLength = 0;
  int FocalLength35 = 0;
  bool Flash = false;
  std::string Software;
  std::optional<media::GPS> GPS;
  // True when no field is set; such a camera is not stored.
  bool Empty() const;
  bool operator==(const Camera&) const = default;
};

struct Meta {
  int V = 1;
  media::Stamp Source;
  std::string Container;
  int64_t BitRate = 0;
  std::optional<media::Video> Video;
  std::optional<media::Audio> Audio;
  int VideoStreams = 0;
  int AudioStreams = 0;
  std::optional<media::Image> Image;
  std::optional<media::PDF> PDF;
  std::optional<media::Camera> Camera;
  std::map<std::string, std::string> Tags;
  std::vector<std::string> Keywords;
  std::optional<Plan> Preview;
  std::string Error;

  // The record's JSON, always with "v" 1.
  std::string Encode() const;
  bool operator==(const Meta&) const = default;
};

// The record in data; nothing when data is empty, is not the record's JSON
// or has a version other than 1.
std::optional<Meta> DecodeMeta(std::string_view data);

// The current size and millisecond modification time of the file at path.
core::Result<Stamp> StampOf(const std::string& path);

// A real number kept to three decimals, as "fps" and page sizes are.
double Round3(double value);

}  // namespace lumbra::media

#endif  // LUMBRA_MEDIA_META_H_
