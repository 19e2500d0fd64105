#include "media/prober.h"

#include <array>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/format.h"
#include "core/strings.h"
#include "ffmpeg/tool.h"
#include "media/plan.h"
#include "media/prober_internal.h"

namespace lumbra::media {

const core::Error ErrNoProber = core::Error::Sentinel(
    "media: no ffprobe or engine to probe sound and video");

namespace internal {

namespace {

// The shown size of a stream stored w × h: a quarter turn exchanges them.
std::pair<int64_t, int64_t> Shown(int w, int h, int rotation) {
  if (rotation == 90 || rotation == 270) return {h, w};
  return {w, h};
}

// The sound codecs of the engine under the names ffprobe gives them.
std::string_view StoredCodec(std::string_view engine) {
  struct Name {
    std::string_view engine, stored;
  };
  static constexpr std::array<Name, 8> kNames{{
      {"lpcm", "pcm_s16le"},
      {"aac", "aac"},
      {"mp3", "mp3"},
      {"alac", "alac"},
      {"flac", "flac"},
      {"opus", "opus"},
      {"ac3", "ac3"},
      {"eac3", "eac3"},
  }};
  for (const Name& n : kNames) {
    if (n.engine == engine) return n.stored;
  }
  return engine;
}

// The format names of the MP4 and QuickTime family the engine may answer.
bool MP4Family(std::string_view format) {
  static constexpr std::array<std::string_view, 6> kFormats{
      "3gp", "mov", "mp4", "m4a", "m4b", "m4v"};
  for (std::string_view f : kFormats) {
    if (f == format) return true;
  }
  return false;
}

// Takes what a probe found into out, keeping out's version and source.
void Adopt(Probed got, Probed& out) {
  got.Meta.V = out.Meta.V;
  got.Meta.Source = out.Meta.Source;
  out = std::move(got);
}

}  // namespace

std::string ExtOf(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  return core::ToLowerASCII(name.substr(dot + 1));
}

Probed FromFFprobe(const ffmpeg::Probe& probe) {
  Probed out;
  Meta& m = out.Meta;
  m.Container = probe.Format;
  m.BitRate = probe.BitRate;
  m.VideoStreams = static_cast<int>(probe.Video.size());
  m.AudioStreams = static_cast<int>(probe.Audio.size());
  if (!probe.Video.empty()) {
    const ffmpeg::Stream& s = probe.Video.front();
    m.Video = Video{.Codec = s.Codec,
                    .Tag = s.Tag,
                    .Profile = s.Profile,
                    .PixFmt = s.PixFmt,
                    .Width = s.Width,
                    .Height = s.Height,
                    .FPS = Round3(s.FPS),
                    .BitRate = s.BitRate,
                    .Rotation = s.Rotation,
                    .HDR = s.HDR,
                    .Transfer = s.Transfer,
                    .Primaries = s.Primaries};
    std::tie(out.Width, out.Height) = Shown(s.Width, s.Height, s.Rotation);
  }
  if (!probe.Audio.empty()) {
    const ffmpeg::Stream& s = probe.Audio.front();
    m.Audio = Audio{.Codec = s.Codec,
                    .SampleRate = s.SampleRate,
                    .Channels = s.Channels,
                    .Bits = s.Bits,
                    .BitRate = s.BitRate,
                    .Language = s.Language};
  }
  ReadTags(probe.Tags, m);
  out.Duration = probe.Duration;
  return out;
}

Probed FromEngine(const ProbeResult& r) {
  Probed out;
  Meta& m = out.Meta;
  m.Container = MP4Family(r.Format) ? "mov,mp4,m4a,3gp,3g2,mj2" : r.Format;
  m.AudioStreams = r.AudioTracks;
  if (r.HasAudio) {
    std::string codec(StoredCodec(r.Codec));
    if (codec == "pcm_s16le" && r.Bits == 24) codec = "pcm_s24le";
    m.Audio = Audio{.Codec = codec,
                    .SampleRate = r.SampleRate,
                    .Channels = r.Channels,
                    .Bits = r.Bits,
                    .BitRate = r.BitRate};
    if (m.AudioStreams < 1) m.AudioStreams = 1;
  }
  if (r.Video) {
    const EngineVideo& v = *r.Video;
    m.Video = Video{.Codec = v.Codec,
                    .Tag = v.Codec == "hevc" ? "hvc1" : "",
                    .Width = v.Width,
                    .Height = v.Height,
                    .FPS = Round3(v.FPS),
                    .Rotation = v.Rotation,
                    .HDR = v.HDR};
    m.VideoStreams = 1;
    std::tie(out.Width, out.Height) = Shown(v.Width, v.Height, v.Rotation);
  }
  out.Duration = r.Duration;
  return out;
}

void ProbeSoundAndVideo(const Prober& prober, const core::Context& ctx,
                        const std::string& path, Probed& out) {
  // ffprobe first; the engine only when there is no ffprobe at all, never
  // after a failing one.
  std::optional<core::Error> tool_err;
  if (prober.Tool) {
    auto tool = prober.Tool(ctx);
    if (!tool) {
      tool_err = tool.error();
    } else if (*tool != nullptr && !(*tool)->FFmpeg.empty() &&
               !(*tool)->FFprobe.empty()) {
      auto probe = (*tool)->Probe(ctx, path);
      if (!probe) {
        out.Err = probe.error();
      } else {
        Adopt(FromFFprobe(*probe), out);
      }
      return;
    }
  }
  if (prober.Engine) {
    auto result = prober.Engine(ctx, path);
    if (!result) {
      out.Err = result.error();
    } else {
      Adopt(FromEngine(*result), out);
    }
    return;
  }
  if (tool_err && !core::Is(*tool_err, ffmpeg::ErrNotSetUp)) {
    out.Err = core::Errorf("%w (%v)", ErrNoProber, *tool_err);
  } else {
    out.Err = ErrNoProber;
  }
}

}  // namespace internal

Probed Prober::Probe(const core::Context& ctx, const std::string& path,
                     const std::string& kind) const {
  Probed out;
  out.Meta.V = 1;
  auto stamp = StampOf(path);
  if (!stamp) {
    out.Err = stamp.error();
    return out;
  }
  out.Meta.Source = *stamp;
  std::string ext = internal::ExtOf(path);
  if (kind == "pdf") {
    internal::ProbePDF(*this, path, out);
  } else if (kind == "image") {
    internal::ProbePicture(*this, path, ext, out);
  } else if (kind == "audio" || kind == "video") {
    internal::ProbeSoundAndVideo(*this, ctx, path, out);
    if (!out.Err) {
      bool av1 = HardwareAV1 ? HardwareAV1() : false;
      out.Meta.Preview = PlanFor(ext, av1, out.Meta);
    }
  }
  return out;
}

}  // namespace lumbra::media
