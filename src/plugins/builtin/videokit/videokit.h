// The video tool kit: probing a video for a tool, and encoding it through
// the engine's render when the engine can take the file, else through
// ffmpeg with a matching argument list.
#ifndef LUMBRA_PLUGINS_BUILTIN_VIDEOKIT_VIDEOKIT_H_
#define LUMBRA_PLUGINS_BUILTIN_VIDEOKIT_VIDEOKIT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "ffmpeg/render.h"
#include "ffmpeg/tool.h"
#include "plugins/api/env.h"

namespace lumbra::plugins::builtin::videokit {

// The engine names Encode answers.
inline constexpr std::string_view kEngineRender = "avfoundation";
inline constexpr std::string_view kEngineFFmpeg = "ffmpeg";

// The part of the input to keep, in seconds.
struct Trim {
  double Start = 0;
  double End = 0;
};

// What to encode, and how.
struct Request {
  std::string Input;
  std::string Output;
  std::optional<videokit::Trim> Trim;
  std::string ShortSide;  // target short side in pixels, as text
  std::string Codec;      // "hevc", or anything else for H.264
  int64_t Bitrate = 0;    // bits per second; 0 for quality mode
  bool NoAudio = false;
  double FPS = 0;      // 0 keeps the source's rate
  double Quality = 0;  // 0 to 1, the engine's only
};

// The choices of a target short side: the source's own (""), then "2160",
// "1080", "720" and "480", labelled with the number and "p".
std::vector<api::Option> ShortSides();

// The picture codecs never handed to the engine's render.
bool Legacy(std::string_view codec);

// What the tool knows of the video at path, through the environment's
// ffmpeg and its ffprobe.
core::Result<ffmpeg::MediaInfo> Probe(const core::Context& ctx, api::Env& env,
                                      std::string_view path);

// Encodes the request as an MP4. The engine's "media.render" takes it when
// the engine has it, the input is of the MP4 family and its picture codec is
// known and not legacy; an engine answering "unsupported_media" or
// "unsupported" hands it on to ffmpeg. *engine (may be null) receives
// kEngineRender or kEngineFFmpeg for the one that ran last, empty when
// neither ran.
core::Result<void> Encode(const core::Context& ctx, api::Env& env,
                          const Request& req,
                          const ffmpeg::ProgressFunc& progress,
                          const ffmpeg::MediaInfo& info, std::string* engine);

// The ffmpeg arguments of the request, without the output.
std::vector<std::string> FFmpegArgs(const ffmpeg::Tool& tool,
                                    const Request& req,
                                    const ffmpeg::MediaInfo& info);

}  // namespace lumbra::plugins::builtin::videokit

#endif  // LUMBRA_PLUGINS_BUILTIN_VIDEOKIT_VIDEOKIT_H_
