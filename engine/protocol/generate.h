// The records of picture description and text generation.
#ifndef LUMBRA_ENGINE_PROTOCOL_GENERATE_H_
#define LUMBRA_ENGINE_PROTOCOL_GENERATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/protocol/json_value.h"
#include "engine/protocol/record.h"

namespace lumbra::engine::protocol {

// Params of "vlm.describe".
struct VLMDescribeParams {
  std::string model;
  std::optional<std::string> modelPath;
  std::vector<std::string> images;
  std::optional<std::vector<std::string>> candidates;
  std::optional<std::string> context;
  std::optional<std::string> language;
  std::optional<std::string> prompt;
  std::optional<JSONValue> schema;
  std::optional<int64_t> maxTokens;
  std::optional<int64_t> maxSide;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("modelPath", r.modelPath);
    v("images", r.images);
    v("candidates", r.candidates);
    v("context", r.context);
    v("language", r.language);
    v("prompt", r.prompt);
    v("schema", r.schema);
    v("maxTokens", r.maxTokens);
    v("maxSide", r.maxSide);
  }
};

// The phases of a description, in seconds.
struct VLMTiming {
  double read = 0;
  double prepare = 0;
  double grammar = 0;
  double firstToken = 0;
  double decode = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("read", r.read);
    v("prepare", r.prepare);
    v("grammar", r.grammar);
    v("firstToken", r.firstToken);
    v("decode", r.decode);
  }
  friend bool operator==(const VLMTiming&, const VLMTiming&) = default;
};

// Result of "vlm.describe".
struct VLMDescribeResult {
  std::string model;
  std::optional<std::string> title;
  std::optional<std::string> caption;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::vector<std::string>> newTags;
  std::optional<std::string> filename;
  std::string text;
  std::string finishReason;
  std::optional<bool> constrained;
  int64_t promptTokens = 0;
  int64_t completionTokens = 0;
  double seconds = 0;
  std::optional<VLMTiming> timing;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("title", r.title);
    v("caption", r.caption);
    v("tags", r.tags);
    v("newTags", r.newTags);
    v("filename", r.filename);
    v("text", r.text);
    v("finishReason", r.finishReason);
    v("constrained", r.constrained);
    v("promptTokens", r.promptTokens);
    v("completionTokens", r.completionTokens);
    v("seconds", r.seconds);
    v("timing", r.timing);
  }
};

// One message of a conversation.
struct LLMMessage {
  std::string role;
  std::string content;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("role", r.role);
    v("content", r.content);
  }
  friend bool operator==(const LLMMessage&, const LLMMessage&) = default;
};

// Params of "llm.generate".
struct LLMGenerateParams {
  std::string model;
  std::optional<std::string> modelPath;
  std::vector<LLMMessage> messages;
  std::optional<int64_t> maxTokens;
  std::optional<double> temperature;
  std::optional<double> topP;
  std::optional<int64_t> seed;
  std::optional<std::vector<std::string>> stop;
  std::optional<bool> stream;
  std::optional<bool> json;
  std::optional<JSONValue> schema;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("modelPath", r.modelPath);
    v("messages", r.messages);
    v("maxTokens", r.maxTokens);
    v("temperature", r.temperature);
    v("topP", r.topP);
    v("seed", r.seed);
    v("stop", r.stop);
    v("stream", r.stream);
    v("json", r.json);
    v("schema", r.schema);
  }
};

// Result of "llm.generate".
struct LLMGenerateResult {
  std::string text;
  std::string finishReason;
  std::optional<std::string> model;
  int64_t promptTokens = 0;
  int64_t completionTokens = 0;
  std::optional<double> seconds;
  std::optional<double> tokensPerSecond;
  std::optional<bool> constrained;
  std::optional<double> grammarSeconds;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("text", r.text);
    v("finishReason", r.finishReason);
    v("model", r.model);
    v("promptTokens", r.promptTokens);
    v("completionTokens", r.completionTokens);
    v("seconds", r.seconds);
    v("tokensPerSecond", r.tokensPerSecond);
    v("constrained", r.constrained);
    v("grammarSeconds", r.grammarSeconds);
  }
};

// Params of the "llm.token" notification.
struct LLMTokenParams {
  std::string job;
  std::string text;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("job", r.job);
    v("text", r.text);
  }
};

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_GENERATE_H_
