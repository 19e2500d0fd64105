// The watch function: a folder watched for changes, its changed paths handed
// out through a bounded queue that closes when the watch ends. The default
// one stands on fswatch and runs its forwarding task on the caller's pool.
#ifndef LUMBRA_COLLECT_WATCH_H_
#define LUMBRA_COLLECT_WATCH_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::jobs {
class Tasks;
}  // namespace lumbra::jobs

namespace lumbra::collect {

// A bounded queue of paths with one closing producer.
class PathQueue {
 public:
  explicit PathQueue(size_t capacity = 256) : capacity_(capacity) {}

  // Adds path, waiting while the queue is full; false (nothing added) when
  // ctx ended first or the queue is closed.
  bool Push(std::string path, const core::Context& ctx);
  // The oldest path, waiting for one; nothing once the queue is closed and
  // empty, or when ctx ended first.
  std::optional<std::string> Pop(const core::Context& ctx);
  // No more paths come; waiting readers see the end once the queue is empty.
  void Close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t capacity_;
  std::deque<std::string> paths_;
  bool closed_ = false;
};

// A running watch: the resolved root (absolute, symbolic links followed) and
// its changed paths, absolute under that root.
struct Watching {
  std::string Root;
  std::shared_ptr<PathQueue> Changes;
};

// Starts watching a folder: (context, root, recursive, hints only). The
// queue closes when the watch ends: the root removed, an error, or the
// context ended. A root that does not exist fails with core::ErrNotFound.
using WatchFunc = std::function<core::Result<Watching>(
    const core::Context& ctx, const std::string& root, bool recursive,
    bool hints_only)>;

struct WatchOptions {
  // Runs the forwarding task of every watch; required, and must outlive the
  // watches it runs.
  jobs::Tasks* Pool = nullptr;
  // The folder rule: folders (by name) that are neither watched nor entered;
  // empty: none.
  std::function<bool(std::string_view name)> SkipFolder;
  // Receives log lines; empty: the general log.
  std::function<void(std::string_view line)> Logf;
};

// The default watch over fswatch, with its timings (50 ms quiet, 500 ms at
// most, 65,536 entries a batch) and a queue of 256 paths. Every change is
// sent as its path, a rename as its old path and then its new one; a batch
// too large for fswatch, or a lost kernel queue, as the root. A send waits
// for room or the end of the context.
WatchFunc DefaultWatch(WatchOptions options);

}  // namespace lumbra::collect

#endif  // LUMBRA_COLLECT_WATCH_H_
