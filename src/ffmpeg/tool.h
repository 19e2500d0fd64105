// One inspected ffmpeg: its paths, version, licence, build configuration and
// what it can encode and filter; every run of ffmpeg and ffprobe is an
// operation of it.
#ifndef LUMBRA_FFMPEG_TOOL_H_
#define LUMBRA_FFMPEG_TOOL_H_

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::ffmpeg {

// "ffmpeg is not set up": no tool, or a tool without an ffmpeg path.
extern const core::Error ErrNotSetUp;
// "ffmpeg: no audio stream".
extern const core::Error ErrNoAudio;

struct Probe;
struct Peaks;
struct SceneOptions;
struct StripOptions;
struct Frame;
struct PreviewOptions;
struct TranscodeOptions;
struct RemuxOptions;
struct MuxOptions;

// Receives the fraction done, 0 to 1.
using ProgressFunc = std::function<void(double fraction)>;

// How long a run may go without a progress line or any output before it is
// stopped.
inline constexpr std::chrono::seconds kSilenceLimit{120};

struct Tool {
  std::string FFmpeg;   // the ffmpeg executable, as given to Inspect
  std::string FFprobe;  // the ffprobe beside it; empty when there is none
  std::string Version;  // the word after "ffmpeg version "
  std::string Licence;  // "GPL", "LGPL" or "nonfree"
  std::string Config;   // the build configuration
  std::set<std::string, std::less<>> encoders;
  std::set<std::string, std::less<>> filters;
  // kSilenceLimit; shorter in tests.
  std::chrono::steady_clock::duration silence_limit = kSilenceLimit;

  // Whether this build has the encoder or the filter.
  bool HasEncoder(std::string_view name) const;
  bool HasFilter(std::string_view name) const;
  // Whether it has "libmp3lame".
  bool CanEncodeMP3() const;

  // Runs ffmpeg with args followed by a hidden partial file beside output,
  // renamed to output on success and removed on failure. progress (may be
  // empty) receives at most 0.999 while ffmpeg runs, when duration (seconds
  // of output) is above 0, and 1 after the rename. Fails with ErrNotSetUp,
  // the folder's or the rename's error, a RunError, or the context's error.
  core::Result<void> Run(const core::Context& ctx,
                         const std::vector<std::string>& args,
                         std::string_view output, const ProgressFunc& progress,
                         double duration) const;

  // Runs ffprobe on the file at path (at most 60 s) and reads its answer.
  core::Result<ffmpeg::Probe> Probe(const core::Context& ctx,
                                    std::string_view path) const;

  // The sound of the file at path decoded to 8 kHz mono and folded into
  // points pairs of least and greatest values; ErrNoAudio for a file
  // without sound.
  core::Result<ffmpeg::Peaks> Peaks(const core::Context& ctx,
                                    std::string_view path, int points) const;

  // The times (seconds, ascending) where the picture changes scene.
  core::Result<std::vector<double>> Scenes(const core::Context& ctx,
                                           const SceneOptions& opts,
                                           const ProgressFunc& progress) const;

  // Writes one small JPEG frame per interval into opts.Dir as 00001.jpg,
  // 00002.jpg, ... and returns how many.
  core::Result<int> Strip(const core::Context& ctx, const StripOptions& opts,
                          const ProgressFunc& progress) const;

  // Grabs the frame at each of times into the output of the same position
  // (PNG for ".png", else JPEG), width pixels wide when width is above 0.
  // frames (may be null) receives the stills made, also on failure.
  core::Result<void> Thumbnails(const core::Context& ctx,
                                std::string_view input,
                                const std::vector<double>& times,
                                const std::vector<std::string>& outputs,
                                int width, std::vector<Frame>* frames) const;

  // A copy the web view plays, made by the method opts.Op; a fragmented
  // one is written in place, any other through a partial file.
  core::Result<void> Preview(const core::Context& ctx,
                             const PreviewOptions& opts,
                             const ProgressFunc& progress) const;
  // A scaled H.264 MP4 of quality settings.
  core::Result<void> Transcode(const core::Context& ctx,
                               const TranscodeOptions& opts,
                               const ProgressFunc& progress) const;
  // The streams copied into MP4; sound MP4 cannot hold is encoded as AAC on
  // a second attempt.
  core::Result<void> Remux(const core::Context& ctx, const RemuxOptions& opts,
                           const ProgressFunc& progress) const;
  // A video joined with sound and subtitle files.
  core::Result<void> Mux(const core::Context& ctx, const MuxOptions& opts,
                         const ProgressFunc& progress) const;

  // Runs ffmpeg with the common arguments and args (output included).
  core::Result<void> Execute(const core::Context& ctx,
                             const std::vector<std::string>& args,
                             const ProgressFunc& progress,
                             double duration) const;
};

}  // namespace lumbra::ffmpeg

#endif  // LUMBRA_FFMPEG_TOOL_H_
