// The errors of ffmpeg runs and the pieces of the runner: progress lines,
// the last line of standard error, and the partial file's name.
#ifndef LUMBRA_FFMPEG_RUN_H_
#define LUMBRA_FFMPEG_RUN_H_

#include <string>
#include <string_view>

#include "core/error.h"
#include "ffmpeg/tool.h"

namespace lumbra::ffmpeg {

// A failed run of ffmpeg or ffprobe: the underlying failure (an exit status,
// a failure to start) and the last non-empty line of standard error.
struct RunError {
  core::Error Err;
  std::string Tail;
};

// An error with RunError details whose text is "ffmpeg: " + tail, or
// "ffmpeg: " + err's text when tail is empty; it unwraps to err.
core::Error NewRunError(const core::Error& err, std::string tail);

// The build lacks an encoder: "this ffmpeg cannot encode %s".
struct NoEncoderError {
  std::string Format;
};
core::Error NewNoEncoderError(std::string format);

// The last line of text that is not blank, cut to 300 bytes plus "…".
std::string LastLine(std::string_view text);

// The hidden partial name of output: "." + stem + ".part" + extension, in the
// same folder.
std::string PartPath(std::string_view output);

// Turns ffmpeg's "-progress" lines, fed in chunks as they come, into
// fractions of duration (seconds), at most 0.999. Lines longer than 64 KiB
// end the reading; the rest is ignored.
class ProgressReader {
 public:
  ProgressReader(const ProgressFunc& progress, double duration)
      : progress_(progress), duration_(duration) {}
  // Reads the complete lines of chunk; an unfinished line waits for the next.
  void Feed(std::string_view chunk);

 private:
  void Line(std::string_view line);

  const ProgressFunc& progress_;
  double duration_;
  std::string pending_;
  bool stopped_ = false;
};

}  // namespace lumbra::ffmpeg

#endif  // LUMBRA_FFMPEG_RUN_H_
