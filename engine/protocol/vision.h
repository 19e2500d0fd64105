// The records of text recognition, picture analysis and foreground cut-outs.
#ifndef LUMBRA_ENGINE_PROTOCOL_VISION_H_
#define LUMBRA_ENGINE_PROTOCOL_VISION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/protocol/record.h"
#include "engine/protocol/vector.h"

namespace lumbra::engine::protocol {

// A rectangle in fractions of a picture, top-left origin.
struct Box {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("x", r.x);
    v("y", r.y);
    v("w", r.w);
    v("h", r.h);
  }
  friend bool operator==(const Box&, const Box&) = default;
};

// Params of "vision.ocr".
struct OCRParams {
  std::string input;
  std::optional<std::vector<std::string>> languages;
  std::optional<bool> fast;
  std::optional<double> minHeight;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("input", r.input);
    v("languages", r.languages);
    v("fast", r.fast);
    v("minHeight", r.minHeight);
  }
};

// One recognised line of text.
struct OCRLine {
  std::string text;
  double confidence = 0;
  Box box;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("text", r.text);
    v("confidence", r.confidence);
    v("box", r.box);
  }
  friend bool operator==(const OCRLine&, const OCRLine&) = default;
};

// Result of "vision.ocr".
struct OCRResult {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<OCRLine> lines;
  std::string text;
  double seconds = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("width", r.width);
    v("height", r.height);
    v("lines", r.lines);
    v("text", r.text);
    v("seconds", r.seconds);
  }
};

// The feature names of "vision.analyze".
namespace AnalyzeFeature {
inline constexpr std::string_view classify = "classify";
inline constexpr std::string_view featurePrint = "featurePrint";
inline constexpr std::string_view aesthetics = "aesthetics";
inline constexpr std::string_view faces = "faces";
inline constexpr std::string_view animals = "animals";
inline constexpr std::string_view saliency = "saliency";
// The six, in their order.
inline constexpr std::string_view all[] = {classify, featurePrint, aesthetics,
                                           faces,    animals,      saliency};
}  // namespace AnalyzeFeature

// Params of "vision.analyze".
struct AnalyzeParams {
  std::string input;
  std::optional<std::vector<std::string>> features;
  std::optional<int64_t> maxLabels;
  std::optional<double> minConfidence;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("input", r.input);
    v("features", r.features);
    v("maxLabels", r.maxLabels);
    v("minConfidence", r.minConfidence);
  }
};

// One classification label.
struct Label {
  std::string id;
  double confidence = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("id", r.id);
    v("confidence", r.confidence);
  }
  friend bool operator==(const Label&, const Label&) = default;
};

// One thing found on a picture.
struct Detection {
  std::optional<std::string> label;
  double confidence = 0;
  Box box;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("label", r.label);
    v("confidence", r.confidence);
    v("box", r.box);
  }
  friend bool operator==(const Detection&, const Detection&) = default;
};

// The aesthetic judgement of a picture.
struct Aesthetics {
  double overall = 0;
  std::optional<bool> utility;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("overall", r.overall);
    v("utility", r.utility);
  }
  friend bool operator==(const Aesthetics&, const Aesthetics&) = default;
};

// Result of "vision.analyze".
struct AnalyzeResult {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<std::string> features;
  std::optional<std::vector<Label>> labels;
  std::optional<Vector> featurePrint;
  std::optional<Aesthetics> aesthetics;
  std::optional<std::vector<Detection>> faces;
  std::optional<std::vector<Detection>> animals;
  std::optional<std::vector<Detection>> salient;
  double seconds = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("width", r.width);
    v("height", r.height);
    v("features", r.features);
    v("labels", r.labels);
    v("featurePrint", r.featurePrint);
    v("aesthetics", r.aesthetics);
    v("faces", r.faces);
    v("animals", r.animals);
    v("salient", r.salient);
    v("seconds", r.seconds);
  }
};

// Params of "vision.foreground".
struct ForegroundParams {
  std::string input;
  std::string output;
  std::optional<std::string> mask;
  std::optional<bool> crop;
  std::optional<std::string> labels;
  std::optional<int64_t> maxSide;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("input", r.input);
    v("output", r.output);
    v("mask", r.mask);
    v("crop", r.crop);
    v("labels", r.labels);
    v("maxSide", r.maxSide);
  }
};

// Result of "vision.foreground".
struct ForegroundResult {
  std::optional<std::string> output;
  std::optional<std::string> mask;
  std::optional<std::string> labels;
  int64_t width = 0;
  int64_t height = 0;
  int64_t instances = 0;
  std::optional<Box> box;
  double seconds = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("output", r.output);
    v("mask", r.mask);
    v("labels", r.labels);
    v("width", r.width);
    v("height", r.height);
    v("instances", r.instances);
    v("box", r.box);
    v("seconds", r.seconds);
  }
};

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_VISION_H_
