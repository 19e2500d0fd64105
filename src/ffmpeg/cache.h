// The inspected ffmpeg shared by every user of one data folder.
#ifndef LUMBRA_FFMPEG_CACHE_H_
#define LUMBRA_FFMPEG_CACHE_H_

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "ffmpeg/tool.h"

namespace lumbra::ffmpeg {

class ToolCache {
 public:
  // path answers the ffmpeg to use now; may be empty. inspect is Inspect in
  // the program and a counting stand-in in tests.
  using InspectFunc = std::function<core::Result<std::shared_ptr<const Tool>>(
      const core::Context&, std::string_view)>;
  explicit ToolCache(std::function<std::string()> path,
                     InspectFunc inspect = nullptr);

  // The tool of the current path, inspected once per path (a failure is kept
  // as well) until Reset; callers that arrive during an inspection wait for
  // it, each bounded by its own context.
  core::Result<std::shared_ptr<const Tool>> Get(const core::Context& ctx);

  // Makes the next Get inspect again.
  void Reset();

 private:
  struct Entry {
    std::string path;
    std::shared_ptr<const Tool> tool;
    std::optional<core::Error> err;
    bool ready = false;
  };

  std::function<std::string()> path_;
  InspectFunc inspect_;
  // The lock and the wake-up of waiters, shared with the callbacks that
  // wake a waiter whose context ended (they may run after Get returned).
  struct Sync {
    std::mutex mu;
    std::condition_variable cv;
  };
  std::shared_ptr<Sync> sync_ = std::make_shared<Sync>();
  std::shared_ptr<Entry> entry_;  // guarded by sync_->mu
};

}  // namespace lumbra::ffmpeg

#endif  // LUMBRA_FFMPEG_CACHE_H_
