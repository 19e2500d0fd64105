// A plugin and its runs: the records a run is given and gives back, the
// interface every plugin implements, and the optional ones the video tools
// add (sizes before and after, and a short trial of the result).
#ifndef LUMBRA_PLUGINS_API_PLUGIN_H_
#define LUMBRA_PLUGINS_API_PLUGIN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "imgfit/picture.h"
#include "library/model/item.h"
#include "plugins/api/manifest.h"
#include "plugins/api/values.h"

namespace lumbra::plugins::api {

class Env;

// Receives the fraction done, 0 to 1 (−1 when no fraction is known).
using ProgressFunc = std::function<void(double fraction)>;

// One input of a run.
struct Input {
  library::Item Item;
  std::string Path;  // the file to read: the item's, or a Live Photo's movie
};

// One run of a plugin.
struct Run {
  api::Env* Env = nullptr;  // the plugin's way to the application
  std::vector<Input> Items;
  Values Params;
  std::string WorkDir;    // a fresh folder for the run's files
  ProgressFunc Progress;  // may be empty

  // Passes fraction to Progress when it is set.
  void Report(double fraction) const;
};

// A file a run made.
struct File {
  std::string Path;
  int Input = 0;      // the index of the input it belongs to
  std::string Label;  // of the version made from it; empty: the manifest's
  std::string Name;   // of the item or file made from it
  int Width = 0;
  int Height = 0;
  double Duration = 0;  // seconds
};

// What a run made.
struct Result {
  std::vector<File> Files;
  std::string Message;  // a sentence for the user
};

// Sizes before and after a run, in bytes.
struct Estimate {
  int64_t Before = 0;
  int64_t After = 0;
  std::string Note;
};

// A short trial of a video result.
struct Sample {
  int64_t Before = 0;
  int64_t After = 0;
  std::string Note;
  double From = 0;  // seconds
  double Secs = 0;  // seconds
  int64_t Bytes = 0;
  imgfit::RGBA Source;  // non-premultiplied
  imgfit::RGBA Result;  // non-premultiplied
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The plugin's manifest, built afresh.
  virtual api::Manifest Manifest() const = 0;
  // One run on its inputs.
  virtual core::Result<api::Result> Run(const core::Context& ctx,
                                        const api::Run& run) const = 0;
};

// A plugin that tells the sizes before and after without running.
class Estimator {
 public:
  virtual ~Estimator() = default;
  // Fills out, also with the sums so far when it fails.
  virtual core::Result<void> Estimate(const core::Context& ctx,
                                      const api::Run& run,
                                      api::Estimate* out) const = 0;
};

// A plugin that makes a short trial of its result from a moment (seconds).
class Sampler {
 public:
  virtual ~Sampler() = default;
  virtual core::Result<api::Sample> Sample(const core::Context& ctx,
                                           const api::Run& run,
                                           double at) const = 0;
};

// The run's first input; "no item: %w" wrapping core::ErrInvalidRequest
// when it has none.
core::Result<Input> PreviewInput(const api::Run& run);

}  // namespace lumbra::plugins::api

#endif  // LUMBRA_PLUGINS_API_PLUGIN_H_
