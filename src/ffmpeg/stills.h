// Pictures read out of a video: the times of scene changes, strips of
// evenly spaced small frames, and single stills at given times.
#ifndef LUMBRA_FFMPEG_STILLS_H_
#define LUMBRA_FFMPEG_STILLS_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumbra::ffmpeg {

struct SceneOptions {
  std::string Input;
  double Threshold = 0;  // scene score 0 to 1; 0 or less means 0.3
  double Duration = 0;   // seconds, for progress
  std::string Dir;       // the folder for a temporary file
};

struct StripOptions {
  std::string Input;
  double Interval = 0;  // seconds between frames
  int Box = 0;          // the square frames fit into; 0 or less means 160
  std::string Dir;      // an existing folder that receives 00001.jpg, ...
  bool KeyframesOnly = false;
  double Duration = 0;  // seconds of video; 0 or less when not known
};

// One grabbed still.
struct Frame {
  double Time = 0;  // as asked
  std::string Path;
  int Width = 0;  // 0 when the picture cannot be read
  int Height = 0;
};

namespace internal {
// The arguments of a strip run (after the common ones).
std::vector<std::string> StripArgs(const StripOptions& opts);
// The "pts_time:" values among the words of text, ascending, once each.
std::vector<double> SceneTimes(std::string_view text);
// The width and height of a JPEG or PNG picture from its first bytes; 0 and
// 0 when they cannot be read.
std::pair<int, int> PictureSize(std::string_view head);
}  // namespace internal

}  // namespace lumbra::ffmpeg

#endif  // LUMBRA_FFMPEG_STILLS_H_
