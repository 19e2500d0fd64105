// The speech check before a transcript: the media worker's cheap voice
// detector tells whether a recording holds speech and where; its verdict is
// stored with the item ("speech", "none" or "no_audio") and reused while
// this version of the check made it, and its regions become the windows the
// speech model is given.
#ifndef LUMBRA_SPEECHGATE_SPEECHGATE_H_
#define LUMBRA_SPEECHGATE_SPEECHGATE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "engine/client.h"
#include "engine/protocol/speech.h"
#include "library/derived/texts.h"
#include "library/model/item.h"

namespace lumbra::speechgate {

// The version of the check that made a stored record.
inline constexpr std::string_view kModelFP = "sa1-g15";

// The engine operation the check uses; engine::Client provides it.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual core::Result<engine::protocol::SpeechResult> Speech(
      const core::Context& ctx, const engine::Call& call,
      const engine::protocol::SpeechParams& params) const = 0;
};

// engine::Client as an Engine.
class ClientEngine : public Engine {
 public:
  explicit ClientEngine(const engine::Client* client) : client_(client) {}
  core::Result<engine::protocol::SpeechResult> Speech(
      const core::Context& ctx, const engine::Call& call,
      const engine::protocol::SpeechParams& params) const override {
    return client_->Speech(ctx, call, params);
  }

 private:
  const engine::Client* client_;
};

// Where the records are kept: an item's speech record.
class Store {
 public:
  virtual ~Store() = default;
  virtual core::Result<std::optional<library::Speech>> ItemSpeech(
      const core::Context& ctx, std::string_view id) = 0;
  virtual core::Result<void> SetSpeech(const core::Context& ctx, std::string_view id,
                                       const library::Speech& speech) = 0;
};

// A library as a Store.
class LibraryStore : public Store {
 public:
  explicit LibraryStore(library::Library& lib) : lib_(lib) {}
  core::Result<std::optional<library::Speech>> ItemSpeech(
      const core::Context& ctx, std::string_view id) override;
  core::Result<void> SetSpeech(const core::Context& ctx, std::string_view id,
                               const library::Speech& speech) override;

 private:
  library::Library& lib_;
};

// What Detect made: the verdict, and the store's failure when it could not
// be kept (the verdict is still good for the present run).
struct Detected {
  library::Speech Speech;
  std::optional<core::Error> StoreError;
};

// Asks the engine about the sound at path (the item's file or its extracted
// sound) and stores the verdict for the item. An engine error is the only
// outcome; an audio item whose sound the engine cannot read fails
// "unsupported_media" ("AVFoundation reads no sound in <path>") and stores
// nothing.
core::Result<Detected> Detect(const core::Context& ctx, const Engine& eng,
                                     std::string_view job_id,
                                     const jobs::ProgressFunc& progress, Store& store,
                                     std::string_view path, const library::Item& item);

// The record Detect would make of an engine result, without its time.
library::Speech Verdict(const engine::protocol::SpeechResult& result);

// The item's stored record when it could be read and this version made it.
std::optional<library::Speech> Current(const core::Context& ctx, Store& store,
                                       std::string_view id);

// The speech regions merged and cut into windows of at most 120 s.
std::vector<engine::protocol::InputWindow> Windows(const library::Speech& speech);

}  // namespace lumbra::speechgate

#endif  // LUMBRA_SPEECHGATE_SPEECHGATE_H_
