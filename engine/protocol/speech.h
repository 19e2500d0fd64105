// The records of speech to text, alignment and speech detection, and the
// window of an input the speech methods work on.
#ifndef LUMBRA_ENGINE_PROTOCOL_SPEECH_H_
#define LUMBRA_ENGINE_PROTOCOL_SPEECH_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/protocol/record.h"

namespace lumbra::engine::protocol {

// The stretch of a sound a method works on, in seconds; neither member is
// ever negative, and a duration of 0 runs to the end.
struct InputWindow {
  double start = 0;
  double duration = 0;

  // Each value absent, zero or negative becomes 0.
  InputWindow(std::optional<double> start, std::optional<double> duration);
  InputWindow() = default;
  // The whole input.
  static InputWindow whole() { return InputWindow(); }
  bool isWhole() const { return start == 0 && duration == 0; }
  friend bool operator==(const InputWindow&, const InputWindow&) = default;
};

// Params of "stt.transcribe".
struct TranscribeParams {
  std::string model;
  std::optional<std::string> modelPath;
  std::string audio;
  std::optional<std::string> language;
  std::optional<std::string> prompt;
  std::optional<double> start;
  std::optional<double> duration;

  InputWindow window() const { return InputWindow(start, duration); }
  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("modelPath", r.modelPath);
    v("audio", r.audio);
    v("language", r.language);
    v("prompt", r.prompt);
    v("start", r.start);
    v("duration", r.duration);
  }
};

// One timed piece of a transcript.
struct Segment {
  double start = 0;
  double end = 0;
  std::string text;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("start", r.start);
    v("end", r.end);
    v("text", r.text);
  }
  friend bool operator==(const Segment&, const Segment&) = default;
};

// Result of "stt.transcribe".
struct TranscribeResult {
  std::string model;
  std::string text;
  std::string language;
  std::vector<Segment> segments;
  double audioSeconds = 0;
  double seconds = 0;
  double rtf = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("text", r.text);
    v("language", r.language);
    v("segments", r.segments);
    v("audioSeconds", r.audioSeconds);
    v("seconds", r.seconds);
    v("rtf", r.rtf);
  }
};

// Params of "stt.align".
struct AlignParams {
  std::string model;
  std::optional<std::string> modelPath;
  std::string audio;
  std::string text;
  std::optional<std::string> language;
  std::optional<double> start;
  std::optional<double> duration;

  InputWindow window() const { return InputWindow(start, duration); }
  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("modelPath", r.modelPath);
    v("audio", r.audio);
    v("text", r.text);
    v("language", r.language);
    v("start", r.start);
    v("duration", r.duration);
  }
};

// One aligned word.
struct Word {
  std::string text;
  double start = 0;
  double end = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("text", r.text);
    v("start", r.start);
    v("end", r.end);
  }
  friend bool operator==(const Word&, const Word&) = default;
};

// Result of "stt.align".
struct AlignResult {
  std::string model;
  std::vector<Word> words;
  double audioSeconds = 0;
  double seconds = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("words", r.words);
    v("audioSeconds", r.audioSeconds);
    v("seconds", r.seconds);
  }
};

// Params of "media.speech".
struct SpeechParams {
  std::string input;
  std::optional<double> start;
  std::optional<double> duration;
  std::optional<double> gate;
  std::optional<double> gap;
  std::optional<double> pad;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("input", r.input);
    v("start", r.start);
    v("duration", r.duration);
    v("gate", r.gate);
    v("gap", r.gap);
    v("pad", r.pad);
  }
};

// One speech region.
struct SpeechRegion {
  double start = 0;
  double end = 0;
  double confidence = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("start", r.start);
    v("end", r.end);
    v("confidence", r.confidence);
  }
  friend bool operator==(const SpeechRegion&, const SpeechRegion&) = default;
};

// Result of "media.speech".
struct SpeechResult {
  double duration = 0;
  std::vector<SpeechRegion> regions;
  double speechSeconds = 0;
  double strongSeconds = 0;
  double musicSeconds = 0;
  std::optional<double> singingSeconds;
  double activeSeconds = 0;
  std::optional<bool> noAudio;
  double seconds = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("duration", r.duration);
    v("regions", r.regions);
    v("speechSeconds", r.speechSeconds);
    v("strongSeconds", r.strongSeconds);
    v("musicSeconds", r.musicSeconds);
    v("singingSeconds", r.singingSeconds);
    v("activeSeconds", r.activeSeconds);
    v("noAudio", r.noAudio);
    v("seconds", r.seconds);
  }
};

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_SPEECH_H_
