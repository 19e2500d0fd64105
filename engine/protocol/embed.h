// The records of the two embedding methods.
#ifndef LUMBRA_ENGINE_PROTOCOL_EMBED_H_
#define LUMBRA_ENGINE_PROTOCOL_EMBED_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/protocol/errors.h"
#include "engine/protocol/record.h"
#include "engine/protocol/vector.h"

namespace lumbra::engine::protocol {

namespace EmbedTask {
inline constexpr std::string_view query = "query";
inline constexpr std::string_view document = "document";
inline constexpr std::string_view none = "none";
}  // namespace EmbedTask

namespace EmbedKind {
inline constexpr std::string_view image = "image";
inline constexpr std::string_view audio = "audio";
inline constexpr std::string_view video = "video";
}  // namespace EmbedKind

// Params of "embed.text".
struct EmbedTextParams {
  std::string model;
  std::optional<std::string> modelPath;
  std::vector<std::string> texts;
  std::optional<std::vector<std::string>> titles;
  std::optional<std::string> task;
  std::optional<int64_t> dims;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("modelPath", r.modelPath);
    v("texts", r.texts);
    v("titles", r.titles);
    v("task", r.task);
    v("dims", r.dims);
  }
};

// One entry of EmbedMediaParams.items.
struct EmbedMediaItem {
  std::string kind;
  std::string path;
  std::optional<int64_t> budget;
  std::optional<double> start;
  std::optional<double> end;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("kind", r.kind);
    v("path", r.path);
    v("budget", r.budget);
    v("start", r.start);
    v("end", r.end);
  }
};

// Params of "embed.media".
struct EmbedMediaParams {
  std::string model;
  std::optional<std::string> modelPath;
  std::vector<EmbedMediaItem> items;
  std::optional<int64_t> dims;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("modelPath", r.modelPath);
    v("items", r.items);
    v("dims", r.dims);
  }
};

// One output of EmbedResult.items: a vector or the input's failure.
struct EmbedOutput {
  std::optional<Vector> vector;
  std::optional<RPCError> error;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("vector", r.vector);
    v("error", r.error);
  }
};

// The timing of an "embed.media" answer, in seconds.
struct EmbedTiming {
  double read = 0;
  double model = 0;
  double clear = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("read", r.read);
    v("model", r.model);
    v("clear", r.clear);
  }
  friend bool operator==(const EmbedTiming&, const EmbedTiming&) = default;
};

// Result of both embedding methods.
struct EmbedResult {
  std::string model;
  int64_t dims = 0;
  std::vector<EmbedOutput> items;
  double seconds = 0;
  std::optional<EmbedTiming> timing;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("dims", r.dims);
    v("items", r.items);
    v("seconds", r.seconds);
    v("timing", r.timing);
  }
};

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_EMBED_H_
