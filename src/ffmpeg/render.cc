#include "ffmpeg/render.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/format.h"
#include "core/strings.h"
#include "ffmpeg/run_internal.h"

namespace lumbra::ffmpeg {

namespace {

// A whole number filling all of text; none otherwise.
std::optional<int64_t> ReadInt(std::string_view text) {
  int64_t v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || p != end) return std::nullopt;
  return v;
}

// 2 × round(x / 2), halves away from zero, at least 2.
int Even(double x) {
  return std::max(2, static_cast<int>(2 * std::round(x / 2)));
}

}  // namespace

std::string InputArg(std::string_view path) { return internal::FileArg(path); }

bool MediaInfo::MP4Family() const {
  return Format.starts_with("mov") || Format.find("mp4") != std::string::npos;
}

MediaInfo InfoOf(const ffmpeg::Probe& probe) {
  MediaInfo info;
  info.Format = probe.Format;
  info.Duration = probe.Duration;
  info.Probe = probe;
  if (!probe.Video.empty()) {
    const Stream& v = probe.Video.front();
    info.VideoCodec = v.Codec;
    info.Width = v.Width;
    info.Height = v.Height;
    if (v.Rotation == 90 || v.Rotation == 270)
      std::swap(info.Width, info.Height);
    info.FPS = v.FPS;
    info.HDR = v.HDR == "pq" || v.HDR == "hlg";
  }
  if (!probe.Audio.empty()) info.AudioCodec = probe.Audio.front().Codec;
  return info;
}

std::optional<double> QualityBits(std::string_view name) {
  if (name == "high") return 0.13;
  if (name == "medium") return 0.078;
  if (name == "small") return 0.045;
  return std::nullopt;
}

std::vector<std::string> AudioArgs(std::string_view input,
                                   std::string_view format, bool normalise) {
  std::vector<std::string> args = {"-threads", "4",     "-i", InputArg(input),
                                   "-map",     "0:a:0", "-vn"};
  if (normalise) {
    args.insert(args.end(),
                {"-af", "loudnorm=I=-16:TP=-1.5:LRA=11", "-ar", "48000"});
  }
  if (format == "mp3") {
    args.insert(args.end(), {"-c:a", "libmp3lame", "-q:a", "2", "-f", "mp3"});
  } else if (format == "wav") {
    args.insert(args.end(), {"-c:a", "pcm_s16le", "-f", "wav"});
  } else if (format == "flac") {
    args.insert(args.end(), {"-c:a", "flac", "-f", "flac"});
  } else if (format == "opus") {
    args.insert(args.end(), {"-c:a", "libopus", "-b:a", "128k", "-f", "opus"});
  } else if (normalise) {
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-f", "ipod"});
  } else {
    args.insert(args.end(), {"-c:a", "copy", "-f", "ipod"});
  }
  return args;
}

std::optional<std::pair<int, int>> ParseAspect(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto w = ReadInt(core::TrimSpace(text.substr(0, colon)));
  auto h = ReadInt(core::TrimSpace(text.substr(colon + 1)));
  if (!w || !h || *w <= 0 || *h <= 0 || *w > INT32_MAX || *h > INT32_MAX) {
    return std::nullopt;
  }
  return std::pair<int, int>(static_cast<int>(*w), static_cast<int>(*h));
}

std::pair<int, int> OutputSize(int width, int height,
                               std::string_view short_side) {
  if (width < 1 || height < 1) {
    width = 1920;
    height = 1080;
  }
  auto target = ReadInt(short_side);
  if (!target || *target <= 0 || *target >= std::min(width, height)) {
    return {width / 2 * 2, height / 2 * 2};
  }
  double a = static_cast<double>(width) / height;
  double t = static_cast<double>(*target);
  int short_out = Even(t);
  if (a >= 1) return {Even(a * t), short_out};
  return {short_out, Even(t / a)};
}

int64_t TargetBitrate(int64_t size, int64_t audio_bitrate, double duration) {
  if (duration <= 0) return 0;
  double f = duration >= 300 ? 0.98 : 0.98 - 0.03 * (1 - duration / 300);
  double rate = f * 8 * static_cast<double>(size) / duration -
                static_cast<double>(audio_bitrate);
  return static_cast<int64_t>(std::max(rate, 100000.0));
}

std::string Seconds3(double seconds) { return core::Sprintf("%.3f", seconds); }

}  // namespace lumbra::ffmpeg
