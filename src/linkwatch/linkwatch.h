// The linked-file watcher: keeps the linked items of every open library in
// step with their files. Each open library gets a watching task that checks
// all its linked items at start and every `Every`, watches the folders that
// hold them (and the volumes folder, for disks that come and go), re-checks
// the items a change may concern once the folders were quiet for
// `Debounce`, and reports each item whose file changed, moved, went missing
// or came back through `Checked`.
//
// Tasks: one library-set loop, one watching task per open library, one
// forwarding task per watched root, and one for the mount table; all run on
// the pool and end with the context given to Start.
#ifndef LUMBRA_LINKWATCH_LINKWATCH_H_
#define LUMBRA_LINKWATCH_LINKWATCH_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "collect/watch.h"
#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "engine/clock.h"
#include "library/ingest/linked.h"
#include "library/library.h"
#include "library/manager/manager.h"

namespace lumbra::jobs {
class Tasks;
}  // namespace lumbra::jobs

namespace lumbra::linkwatch {

// What the watcher asks of the libraries. The calls on one library default
// to the library store's own; tests may stand in for them.
class Libraries {
 public:
  virtual ~Libraries() = default;
  // The libraries open in all windows.
  virtual std::vector<library::LibraryPtr> Opened() = 0;
  // Every linked item (library::LinkedItems).
  virtual core::Result<std::vector<library::Item>> Linked(
      library::Library& lib, const core::Context& ctx);
  // The linked items among ids (library::LinkedItemsIn).
  virtual core::Result<std::vector<library::Item>> LinkedIn(
      library::Library& lib, const core::Context& ctx,
      const std::vector<std::string>& ids);
  // One check (library::CheckLinkedNear).
  virtual core::Result<library::LinkCheck> Check(library::Library& lib,
                                                 const core::Context& ctx,
                                                 core::Time moment,
                                                 const library::Item& item);
};

// The libraries of a manager (every view's, hidden ones included).
std::shared_ptr<Libraries> OfManager(library::ManagerPtr manager);

// Called after a check whose state is not LinkSame: (library id, the item as
// the check left it, the state).
using CheckedFunc = std::function<void(
    const std::string& library_id, const library::Item&, library::LinkState)>;

struct Options {
  // Where the open libraries come from; required.
  std::shared_ptr<linkwatch::Libraries> Libraries;
  // Starts the file watch of one folder; empty: no folder is watched, only
  // the periodic checks run.
  collect::WatchFunc Watch;
  // Told of every check whose state is not LinkSame; empty: nothing is told.
  CheckedFunc Checked;
  // Period of the full check of a library; default 10 minutes.
  std::chrono::nanoseconds Every{0};
  // Quiet time after a change before the concerned items are checked;
  // default 1 s.
  std::chrono::nanoseconds Debounce{0};
  // Least time between two reloads caused by item changes; default 5 s.
  std::chrono::nanoseconds Recheck{0};
  // Most folder roots watched per library; default 256.
  int MaxDirs = 0;
  // The folder where disks appear; default DefaultVolumes().
  std::string Volumes;
  // When set, folders in Volumes are never watched.
  bool SkipDisks = false;
  // Waits for the next change of the mount table (false: ctx ended or it
  // cannot be watched); every change counts as a change of Volumes. Empty:
  // /proc/self/mountinfo through fswatch::Mounts.
  std::function<bool(const core::Context&)> MountChanged;
  // The clock of every timer; default engine::SystemClock().
  std::shared_ptr<engine::Clock> Clock;
  // Runs the watcher's tasks; none: a pool of its own, waited for by Close.
  jobs::Tasks* Pool = nullptr;
  // Told of the roots a library watches after each choice (library id,
  // roots without Volumes); empty: nobody.
  std::function<void(const std::string& library_id,
                     const std::vector<std::string>& roots)>
      Rooted;
  // Receives log lines; empty: the general log (warnings).
  std::function<void(std::string_view line)> Logf;
};

class Service {
 public:
  // Applies the defaults; starts nothing.
  explicit Service(Options options);
  // Close.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Starts the library-set loop; it runs until ctx ends (or Close). Called
  // once.
  void Start(const core::Context& ctx);
  // Ends every task and waits for those on the watcher's own pool.
  void Close();

  // Wakes the library-set loop, so that libraries opened or closed are
  // picked up; never waits.
  void LibraryChanged();
  // Records that items of a library changed (every library for the empty
  // id); nothing for `ids` means all items. Past 5000 ids held, all linked
  // items are reloaded instead.
  void ItemsChanged(std::string_view library_id,
                    std::optional<std::vector<std::string>> ids);
  // The roots watched now by all libraries together, sorted.
  std::vector<std::string> Watched() const;
  // Checks every linked item of lib once and returns them as the checks left
  // them; those after the end of ctx come back unchecked.
  std::vector<library::Item> Sweep(const core::Context& ctx,
                                   library::Library& lib);

  // The options as applied.
  const Options& options() const { return o_; }

  struct Watcher;
  struct Inbox;

 private:
  void Run(const core::Context& ctx);
  void WatchLibrary(const core::Context& ctx, std::shared_ptr<Watcher> w);
  void Spawn(std::function<void()> fn);
  void Log(std::string_view line) const;
  std::vector<library::Item> Linked(const core::Context& ctx,
                                    library::Library& lib);
  library::Item Check(const core::Context& ctx, const std::string& lib_id,
                      library::Library& lib, core::Time moment,
                      const library::Item& item);

  friend class LibWatch;

  Options o_;
  std::unique_ptr<jobs::Tasks> own_pool_;
  jobs::Tasks* pool_ = nullptr;
  std::function<void()> cancel_;

  mutable std::mutex mu_;
  std::condition_variable done_cv_;
  int running_ = 0;  // tasks spawned and not yet ended
  std::condition_variable kick_cv_;
  bool kick_ = false;
  std::map<library::Library*, std::shared_ptr<Watcher>> watchers_;
};

// The most item ids held between reloads; past it, all items are reloaded.
inline constexpr size_t kMaxChangedIDs = 5000;

}  // namespace lumbra::linkwatch

#endif  // LUMBRA_LINKWATCH_LINKWATCH_H_
