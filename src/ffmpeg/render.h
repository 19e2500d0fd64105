// What the built-in video and sound tools share about ffmpeg: the form of an
// input path, the arguments that write sound in a chosen format, aspect
// ratios and output sizes, what a tool knows of its input, the MP4 family
// test, the bit rate that fits a file size, and the quality table.
#ifndef LUMBRA_FFMPEG_RENDER_H_
#define LUMBRA_FFMPEG_RENDER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ffmpeg/probe.h"

namespace lumbra::ffmpeg {

// The argument by which ffmpeg or ffprobe reads the file at path: "file:"
// and its absolute form, so that neither a name beginning with "-" nor
// "concat:..." is taken for anything but a file.
std::string InputArg(std::string_view path);

// What a video tool knows of its input.
struct MediaInfo {
  std::string Format;      // the container's format names
  double Duration = 0;     // seconds
  std::string VideoCodec;  // of the first picture stream; empty when none
  int Width = 0;           // shown width of the first picture stream
  int Height = 0;          // shown height (sides swapped for 90 and 270)
  double FPS = 0;          // average frame rate of the first picture stream
  bool HDR = false;        // the first picture stream is "pq" or "hlg"
  std::string AudioCodec;  // of the first sound stream; empty when none
  ffmpeg::Probe Probe;     // the whole probe

  // True when Format begins with "mov" or contains "mp4".
  bool MP4Family() const;
};

// The MediaInfo of a probe.
MediaInfo InfoOf(const ffmpeg::Probe& probe);

// Bits per pixel and frame by quality name ("high" 0.13, "medium" 0.078,
// "small" 0.045); none for another name.
std::optional<double> QualityBits(std::string_view name);

// The ffmpeg arguments, without the output, that write the first sound
// stream of input in format ("mp3", "wav", "flac", "opus"; anything else is
// M4A, copied, or AAC at 192k when normalising). normalise adds EBU R128
// loudness normalisation to -16 LUFS and resampling to 48 kHz.
std::vector<std::string> AudioArgs(std::string_view input,
                                   std::string_view format, bool normalise);

// Two whole numbers above 0 around the first ":" (spaces allowed); none
// otherwise.
std::optional<std::pair<int, int>> ParseAspect(std::string_view text);

// The output size for a target short side given as text: both sides even,
// never enlarged, the source's shape kept. A source side below 1 counts as
// 1920 × 1080; an unreadable target, or one not below the short side, keeps
// the source size rounded down to even numbers.
std::pair<int, int> OutputSize(int width, int height,
                               std::string_view short_side);

// The picture bit rate (bits per second) that makes a file of size bytes
// with the given sound bit rate over duration seconds, leaving room for the
// container; at least 100,000, and 0 for a duration of 0 or less.
int64_t TargetBitrate(int64_t size, int64_t audio_bitrate, double duration);

// A number with exactly three decimals, as the cut arguments write seconds.
std::string Seconds3(double seconds);

}  // namespace lumbra::ffmpeg

#endif  // LUMBRA_FFMPEG_RENDER_H_
