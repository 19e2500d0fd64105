// One library's watching task: its index of linked items, the roots it
// watches, and the loop that turns changes, item signals and ticks into
// checks. Only linkwatch's own files include this.
#ifndef LUMBRA_LINKWATCH_WATCH_LIBRARY_H_
#define LUMBRA_LINKWATCH_WATCH_LIBRARY_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/context.h"
#include "linkwatch/index.h"
#include "linkwatch/linkwatch.h"

namespace lumbra::linkwatch {

// A change seen by a root's watch, or the end of that watch.
struct Hint {
  std::string root;  // the watched root, as given
  std::string path;  // the changed path, under root
  uint64_t gen = 0;  // the number of the root's watch
  bool end = false;  // the root's watch ended
};

// What wakes a library's watching task: hints (at most kHints waiting),
// the item-change signal and the timers.
struct Service::Inbox {
  static constexpr size_t kHints = 256;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Hint> hints;
  bool changed = false;
  bool debounce = false;
  bool reload = false;
  bool tick = false;

  // Sets flags under the lock and wakes the task.
  void Signal(const std::function<void(Inbox&)>& set) {
    std::lock_guard lock(mu);
    set(*this);
    cv.notify_all();
  }
  // Queues h, waiting while the queue is full; false when ctx ended first.
  bool Push(Hint h, const core::Context& ctx);
};

struct Service::Watcher {
  library::LibraryPtr lib;
  std::string id;
  std::function<void()> cancel;
  std::shared_ptr<Inbox> inbox;
  // Under the service's mutex:
  std::set<std::string> ids;       // items changed and not yet reloaded
  bool all = false;                // reload every linked item
  std::vector<std::string> roots;  // watched now, without Volumes
};

class LibWatch {
 public:
  LibWatch(Service& s, std::shared_ptr<Service::Watcher> w,
           core::Context ctx);
  // The loop, until the context ends.
  void Run();

 private:
  struct RootWatch {
    std::function<void()> cancel;
    uint64_t gen = 0;
  };
  void OnHint(const Hint& h);
  void OnDebounce();
  void OnChanged();
  void OnReload();
  void OnTick();
  void Reconcile();
  void WatchRoot(const std::string& root, bool recursive);
  void WatchMounts();
  std::shared_ptr<engine::Timer> After(std::chrono::nanoseconds d,
                                       bool Service::Inbox::*flag);

  Service& s_;
  const Options& o_;
  std::shared_ptr<Service::Watcher> w_;
  std::shared_ptr<Service::Inbox> in_;
  core::Context ctx_;
  Index idx_;
  std::map<std::string, RootWatch> watching_;
  std::optional<std::map<std::string, int>> dirs_;
  bool failed_ = false;
  uint64_t gen_ = 0;

  std::set<std::string> dirty_paths_, dirty_roots_;
  std::shared_ptr<engine::Timer> debounce_, reload_, ticker_;
  core::Time last_reload_{};
};

}  // namespace lumbra::linkwatch

#endif  // LUMBRA_LINKWATCH_WATCH_LIBRARY_H_
