// The records of probing a media file and of rendering one.
#ifndef LUMBRA_ENGINE_PROTOCOL_MEDIA_H_
#define LUMBRA_ENGINE_PROTOCOL_MEDIA_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/protocol/record.h"

namespace lumbra::engine::protocol {

// Params of "media.probe".
struct ProbeParams {
  std::string input;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("input", r.input);
  }
};

// The first video track of a probed file.
struct VideoInfo {
  std::string codec;
  int64_t width = 0;
  int64_t height = 0;
  double fps = 0;
  std::optional<int64_t> rotation;
  std::optional<std::string> hdr;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("codec", r.codec);
    v("width", r.width);
    v("height", r.height);
    v("fps", r.fps);
    v("rotation", r.rotation);
    v("hdr", r.hdr);
  }
  friend bool operator==(const VideoInfo&, const VideoInfo&) = default;
};

// Result of "media.probe".
struct ProbeResult {
  std::string format;
  double duration = 0;
  bool hasAudio = false;
  bool hasVideo = false;
  std::optional<int64_t> audioTracks;
  std::optional<std::string> codec;
  std::optional<int64_t> sampleRate;
  std::optional<int64_t> channels;
  std::optional<int64_t> bits;
  std::optional<int64_t> bitRate;
  std::optional<VideoInfo> video;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("format", r.format);
    v("duration", r.duration);
    v("hasAudio", r.hasAudio);
    v("hasVideo", r.hasVideo);
    v("audioTracks", r.audioTracks);
    v("codec", r.codec);
    v("sampleRate", r.sampleRate);
    v("channels", r.channels);
    v("bits", r.bits);
    v("bitRate", r.bitRate);
    v("video", r.video);
  }
};

// The part of the input to keep, in seconds.
struct RenderRange {
  double start = 0;
  std::optional<double> end;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("start", r.start);
    v("end", r.end);
  }
};

// An output picture size in pixels.
struct RenderSize {
  int64_t w = 0;
  int64_t h = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("w", r.w);
    v("h", r.h);
  }
};

// The bit rate or quality of the video encoder.
struct RenderRate {
  std::optional<int64_t> bitrate;
  std::optional<double> quality;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("bitrate", r.bitrate);
    v("quality", r.quality);
  }
};

// The video settings of a render.
struct RenderVideo {
  std::optional<RenderSize> size;
  std::optional<double> fps;
  std::optional<std::string> codec;
  std::optional<RenderRate> rate;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("size", r.size);
    v("fps", r.fps);
    v("codec", r.codec);
    v("rate", r.rate);
  }
};

// One source of an output audio track.
struct RenderAudioSource {
  std::string path;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("path", r.path);
  }
};

// One output audio track.
struct RenderAudioTrack {
  std::vector<RenderAudioSource> sources;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("sources", r.sources);
  }
};

// The audio tracks of a render.
struct RenderAudio {
  std::vector<RenderAudioTrack> tracks;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("tracks", r.tracks);
  }
};

// Where and how the output is written.
struct RenderOut {
  std::string path;
  std::optional<std::string> format;
  std::optional<bool> faststart;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("path", r.path);
    v("format", r.format);
    v("faststart", r.faststart);
  }
};

// Params of "media.render".
struct RenderParams {
  std::string input;
  std::optional<RenderRange> trim;
  std::optional<RenderVideo> video;
  std::optional<RenderAudio> audio;
  RenderOut out;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("input", r.input);
    v("trim", r.trim);
    v("video", r.video);
    v("audio", r.audio);
    v("out", r.out);
  }
};

// Result of "media.render".
struct RenderResult {
  std::string path;
  int64_t bytes = 0;
  double duration = 0;
  std::optional<int64_t> frames;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<double> fps;
  std::optional<int64_t> videoBitrate;
  std::optional<int64_t> audioTracks;
  std::optional<bool> hdr;
  double seconds = 0;
  std::string engine;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("path", r.path);
    v("bytes", r.bytes);
    v("duration", r.duration);
    v("frames", r.frames);
    v("width", r.width);
    v("height", r.height);
    v("fps", r.fps);
    v("videoBitrate", r.videoBitrate);
    v("audioTracks", r.audioTracks);
    v("hdr", r.hdr);
    v("seconds", r.seconds);
    v("engine", r.engine);
  }
};

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_MEDIA_H_
