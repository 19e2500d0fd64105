#include "plugins/builtin/videokit/videokit.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "core/format.h"
#include "engine/protocol/codec.h"
#include "engine/protocol/errors.h"
#include "engine/protocol/media.h"
#include "engine/protocol/methods.h"

namespace lumbra::plugins::builtin::videokit {

namespace proto = engine::protocol;

namespace {

constexpr std::array<std::string_view, 19> kLegacyCodecs = {
    "vp8",       "mpeg1video", "mpeg2video", "mpeg4", "msmpeg4v1",
    "msmpeg4v2", "msmpeg4v3",  "wmv1",       "wmv2",  "wmv3",
    "vc1",       "flv1",       "theora",     "h263",  "rv30",
    "rv40",      "cinepak",    "indeo3",     "mjpeg"};

// The quality the engine gets when none is asked.
constexpr double kDefaultQuality = 0.7;

bool UseEngine(api::Env& env, const ffmpeg::MediaInfo& info) {
  api::Engine* engine = env.Engine();
  return engine != nullptr && engine->Has(proto::Method::mediaRender) &&
         info.MP4Family() && !info.VideoCodec.empty() &&
         !Legacy(info.VideoCodec);
}

proto::RenderParams RenderParamsOf(const Request& req,
                                   const ffmpeg::MediaInfo& info) {
  proto::RenderParams p;
  p.input = req.Input;
  if (req.Trim) {
    proto::RenderRange range;
    range.start = req.Trim->Start;
    if (req.Trim->End != 0) range.end = req.Trim->End;
    p.trim = range;
  }
  proto::RenderVideo video;
  auto [w, h] = ffmpeg::OutputSize(info.Width, info.Height, req.ShortSide);
  video.size = proto::RenderSize{w, h};
  if (req.FPS != 0) video.fps = req.FPS;
  if (!req.Codec.empty()) video.codec = req.Codec;
  proto::RenderRate rate;
  if (req.Bitrate > 0) {
    rate.bitrate = req.Bitrate;
  } else {
    rate.quality = req.Quality > 0 ? req.Quality : kDefaultQuality;
  }
  video.rate = rate;
  p.video = video;
  if (!info.AudioCodec.empty() && !req.NoAudio) {
    p.audio = proto::RenderAudio{{proto::RenderAudioTrack{{{req.Input}}}}};
  }
  p.out.path = req.Output;
  p.out.format = "mp4";
  p.out.faststart = true;
  return p;
}

// Whether err is the engine saying it cannot take this media.
bool Unsupported(const core::Error& err) {
  const auto* rpc = err.As<proto::RPCError>();
  return rpc != nullptr && (rpc->code == proto::Code::unsupportedMedia ||
                            rpc->code == proto::Code::unsupported);
}

}  // namespace

std::vector<api::Option> ShortSides() {
  std::vector<api::Option> out = {
      api::Choice("", "Same as the original", "与原视频相同")};
  for (std::string side : {"2160", "1080", "720", "480"}) {
    out.push_back(api::Choice(side, side + "p", side + "p"));
  }
  return out;
}

bool Legacy(std::string_view codec) {
  return std::find(kLegacyCodecs.begin(), kLegacyCodecs.end(), codec) !=
         kLegacyCodecs.end();
}

core::Result<ffmpeg::MediaInfo> Probe(const core::Context& ctx, api::Env& env,
                                      std::string_view path) {
  auto tool = env.FFmpeg();
  if (!tool) return core::Fail(tool.error());
  auto probe = (*tool)->Probe(ctx, path);
  if (!probe) return core::Fail(probe.error());
  return ffmpeg::InfoOf(*probe);
}

core::Result<void> Encode(const core::Context& ctx, api::Env& env,
                          const Request& req,
                          const ffmpeg::ProgressFunc& progress,
                          const ffmpeg::MediaInfo& info, std::string* engine) {
  auto name = [&](std::string_view n) {
    if (engine != nullptr) *engine = n;
  };
  name("");
  if (UseEngine(env, info)) {
    auto params = proto::WriteRecord(RenderParamsOf(req, info));
    if (!params) return core::Fail(params.error());
    nlohmann::ordered_json answer;
    auto r =
        env.Call(ctx, proto::Method::mediaRender, *params, &answer, progress);
    if (r) {
      name(kEngineRender);
      return {};
    }
    if (!Unsupported(r.error())) return r;
  }
  auto tool = env.FFmpeg();
  if (!tool) return core::Fail(tool.error());
  double duration = info.Duration;
  if (req.Trim) {
    if (req.Trim->End > 0 && req.Trim->End <= duration) {
      duration = req.Trim->End;
    }
    duration -= req.Trim->Start;
  }
  duration = std::max(duration, 0.0);
  name(kEngineFFmpeg);
  return (*tool)->Run(ctx, FFmpegArgs(**tool, req, info), req.Output, progress,
                      duration);
}

std::vector<std::string> FFmpegArgs(const ffmpeg::Tool& tool,
                                    const Request& req,
                                    const ffmpeg::MediaInfo& info) {
  std::vector<std::string> args;
  if (req.Trim) {
    if (req.Trim->Start > 0) {
      args.insert(args.end(), {"-ss", ffmpeg::Seconds3(req.Trim->Start)});
    }
    if (req.Trim->Start < req.Trim->End) {
      args.insert(args.end(),
                  {"-t", ffmpeg::Seconds3(req.Trim->End - req.Trim->Start)});
    }
  }
  bool sound = !req.NoAudio && !info.AudioCodec.empty();
  args.insert(args.end(), {"-i", ffmpeg::InputArg(req.Input), "-map", "0:v:0"});
  if (sound) args.insert(args.end(), {"-map", "0:a:0?"});

  auto [w, h] = ffmpeg::OutputSize(info.Width, info.Height, req.ShortSide);
  std::string filter = core::Sprintf("scale=%d:%d,format=yuv420p", w, h);
  if (req.FPS > 0 && (info.FPS == 0 || info.FPS > req.FPS)) {
    filter = core::Sprintf("fps=%g,", req.FPS) + filter;
  }
  args.insert(args.end(), {"-vf", filter});

  std::vector<std::string> quality;
  bool hevc = req.Codec == "hevc";
  if (hevc && tool.HasEncoder("hevc_videotoolbox")) {
    args.insert(args.end(), {"-c:v", "hevc_videotoolbox", "-tag:v", "hvc1",
                             "-allow_sw", "1"});
    quality = {"-q:v", "65"};
  } else if (hevc && tool.HasEncoder("libx265")) {
    args.insert(args.end(),
                {"-c:v", "libx265", "-tag:v", "hvc1", "-preset", "fast"});
    quality = {"-crf", "24"};
  } else if (tool.HasEncoder("h264_videotoolbox")) {
    args.insert(args.end(), {"-c:v", "h264_videotoolbox", "-allow_sw", "1"});
    quality = {"-q:v", "65"};
  } else if (tool.HasEncoder("libx264")) {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast"});
    quality = {"-crf", "20"};
  } else {
    args.insert(args.end(), {"-c:v", "mpeg4"});
    quality = {"-q:v", "3"};
  }
  if (req.Bitrate > 0) {
    args.insert(args.end(), {"-b:v", std::to_string(req.Bitrate), "-maxrate",
                             std::to_string(req.Bitrate * 3 / 2), "-bufsize",
                             std::to_string(req.Bitrate * 2)});
  } else {
    args.insert(args.end(), quality.begin(), quality.end());
  }
  if (sound) {
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k"});
  } else {
    args.push_back("-an");
  }
  args.insert(args.end(),
              {"-sn", "-dn", "-movflags", "+faststart", "-f", "mp4"});
  return args;
}

}  // namespace lumbra::plugins::builtin::videokit
