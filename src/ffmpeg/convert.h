// Whole-file conversions: preview copies the web view can play, scaled
// H.264 transcodes, repackagings into MP4, and a video joined with extra
// sound and subtitle files.
#ifndef LUMBRA_FFMPEG_CONVERT_H_
#define LUMBRA_FFMPEG_CONVERT_H_

#include <string>
#include <vector>

#include "core/error.h"

namespace lumbra::ffmpeg {

struct Tool;

struct PreviewOptions {
  std::string Input;
  std::string Output;
  std::string Op;          // "remux", "audio" or "transcode"
  std::string Container;   // "mp4", "mov", "m4a", "webm"; others are MP4
  std::string VideoCodec;  // the source's; empty without a picture
  std::string AudioCodec;  // the source's; empty without sound
  int MaxHeight = 0;       // of a transcode; 0 or less means 720
  int Bitrate =
      0;  // of a transcode's picture; 0 or less: MaxHeight × 3e6 / 720
  bool Fragmented = false;  // a fragmented MP4 written in place as it grows
  double Duration = 0;      // seconds, for progress
};

struct TranscodeOptions {
  std::string Input;
  std::string Output;
  int MaxHeight = 0;  // 0 or less means 720
  bool NoAudio = false;
  double Duration = 0;
};

struct RemuxOptions {
  std::string Input;
  std::string Output;
  double Duration = 0;
  bool HEVC = false;  // the picture is HEVC and gets the tag "hvc1"
};

struct Track {
  std::string Path;
  std::string Language;
  std::string Title;
  bool Default = false;
  int Bitrate = 0;  // bits per second
};

struct SubtitleTrack {
  std::string Path;
  std::string Language;
  std::string Title;
  bool Default = false;
};

struct MuxOptions {
  std::string Video;  // its first picture stream is used
  bool KeepAudio = false;
  bool CopyVideo = false;
  std::vector<Track> Audio;
  std::vector<SubtitleTrack> Subtitles;
  std::string Output;
  double Duration = 0;
};

namespace internal {
// The arguments of each conversion (after the common ones, before the
// output).
core::Result<std::vector<std::string>> PreviewArgs(const Tool& tool,
                                                   const PreviewOptions& opts);
std::vector<std::string> ProxyCodec(const Tool& tool, int64_t bitrate);
std::vector<std::string> TranscodeArgs(const Tool& tool,
                                       const TranscodeOptions& opts);
std::vector<std::string> RemuxArgs(const RemuxOptions& opts, bool copy_audio);
std::vector<std::string> MuxArgs(const Tool& tool, const MuxOptions& opts);
}  // namespace internal

}  // namespace lumbra::ffmpeg

#endif  // LUMBRA_FFMPEG_CONVERT_H_
