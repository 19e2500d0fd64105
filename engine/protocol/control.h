// The records of model control, job cancellation and the worker's
// notifications of progress and log lines.
#ifndef LUMBRA_ENGINE_PROTOCOL_CONTROL_H_
#define LUMBRA_ENGINE_PROTOCOL_CONTROL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/protocol/handshake.h"
#include "engine/protocol/record.h"

namespace lumbra::engine::protocol {

// Params of "models.load".
struct LoadParams {
  std::string model;
  std::optional<std::string> path;
  std::optional<std::string> task;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("path", r.path);
    v("task", r.task);
  }
};

// Result of "models.load".
struct LoadResult {
  std::string model;
  std::string task;
  int64_t sampleRate = 0;
  double seconds = 0;
  std::optional<int64_t> bytes;
  std::optional<std::vector<std::string>> languages;
  std::optional<std::vector<std::string>> capabilities;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("task", r.task);
    v("sampleRate", r.sampleRate);
    v("seconds", r.seconds);
    v("bytes", r.bytes);
    v("languages", r.languages);
    v("capabilities", r.capabilities);
  }
};

// Params of "models.unload": no model unloads every resident one.
struct UnloadParams {
  std::optional<std::string> model;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
  }
};

// Result of "models.unload".
struct UnloadResult {
  std::vector<std::string> unloaded;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("unloaded", r.unloaded);
  }
};

// Result of "models.loaded".
struct LoadedResult {
  std::vector<LoadedModel> models;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("models", r.models);
  }
};

// Params of "job.cancel".
struct CancelParams {
  std::string job;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("job", r.job);
  }
};

// Result of "job.cancel".
struct CancelResult {
  bool cancelled = false;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("cancelled", r.cancelled);
  }
};

// Params of the "job.progress" notification.
struct ProgressParams {
  std::string job;
  std::string stage;
  std::optional<double> fraction;
  std::optional<double> audioSeconds;
  std::optional<std::string> message;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("job", r.job);
    v("stage", r.stage);
    v("fraction", r.fraction);
    v("audioSeconds", r.audioSeconds);
    v("message", r.message);
  }
};

// Params of the "log" notification.
struct LogParams {
  std::string level;
  std::string message;
  std::optional<std::string> job;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("level", r.level);
    v("message", r.message);
    v("job", r.job);
  }
};

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_CONTROL_H_
