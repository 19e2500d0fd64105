// The records of the tile models (upscaling, inpainting) and of cutting a
// media file into audio windows and still frames.
#ifndef LUMBRA_ENGINE_PROTOCOL_TILES_H_
#define LUMBRA_ENGINE_PROTOCOL_TILES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/protocol/record.h"

namespace lumbra::engine::protocol {

// The processor a tile model runs on.
namespace ComputeUnit {
inline constexpr std::string_view ane = "ane";
inline constexpr std::string_view gpu = "gpu";
inline constexpr std::string_view cpu = "cpu";
}  // namespace ComputeUnit

// Params of "vision.upscaleTile".
struct UpscaleTileParams {
  std::string model;
  std::optional<std::string> cache;
  std::optional<std::string> input;
  std::optional<std::string> output;
  int64_t size = 0;
  std::optional<bool> warm;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("cache", r.cache);
    v("input", r.input);
    v("output", r.output);
    v("size", r.size);
    v("warm", r.warm);
  }
};

// Result of "vision.upscaleTile".
struct UpscaleTileResult {
  int64_t scale = 0;
  std::string compute;
  double load = 0;
  double seconds = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("scale", r.scale);
    v("compute", r.compute);
    v("load", r.load);
    v("seconds", r.seconds);
  }
};

// Params of "vision.inpaintTile".
struct InpaintTileParams {
  std::string model;
  std::optional<std::string> cache;
  std::optional<std::string> input;
  std::optional<std::string> mask;
  std::optional<std::string> output;
  int64_t size = 0;
  std::optional<bool> warm;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("cache", r.cache);
    v("input", r.input);
    v("mask", r.mask);
    v("output", r.output);
    v("size", r.size);
    v("warm", r.warm);
  }
};

// Result of "vision.inpaintTile".
struct InpaintTileResult {
  std::string compute;
  double load = 0;
  double seconds = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("compute", r.compute);
    v("load", r.load);
    v("seconds", r.seconds);
  }
};

// Params of "media.windows".
struct WindowsParams {
  std::string input;
  std::string outDir;
  std::optional<bool> audio;
  std::optional<bool> frames;
  std::optional<double> window;
  std::optional<double> hop;
  std::optional<double> silence;
  std::optional<double> frameEvery;
  std::optional<int64_t> maxSide;
  std::optional<int64_t> maxFrames;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("input", r.input);
    v("outDir", r.outDir);
    v("audio", r.audio);
    v("frames", r.frames);
    v("window", r.window);
    v("hop", r.hop);
    v("silence", r.silence);
    v("frameEvery", r.frameEvery);
    v("maxSide", r.maxSide);
    v("maxFrames", r.maxFrames);
  }
};

// One audio window or frame written into outDir.
struct WindowPiece {
  std::string path;
  double start = 0;
  double end = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("path", r.path);
    v("start", r.start);
    v("end", r.end);
  }
  friend bool operator==(const WindowPiece&, const WindowPiece&) = default;
};

// Result of "media.windows".
struct WindowsResult {
  double duration = 0;
  std::vector<WindowPiece> audio;
  std::vector<WindowPiece> frames;
  std::optional<bool> hasAudio;
  std::optional<bool> hasVideo;
  std::optional<int64_t> sampled;
  double seconds = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("duration", r.duration);
    v("audio", r.audio);
    v("frames", r.frames);
    v("hasAudio", r.hasAudio);
    v("hasVideo", r.hasVideo);
    v("sampled", r.sampled);
    v("seconds", r.seconds);
  }
};

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_TILES_H_
