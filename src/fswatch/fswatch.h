// Watching a folder for changes through inotify: one kernel watch per folder,
// folders that appear added as they come, changes handed out in batches once
// the folder has been quiet for a moment. A watch ends when its root is
// removed or moved away, or when it cannot go on (the per-user limit of
// watches reached for a new folder).
#ifndef LUMBRA_FSWATCH_FSWATCH_H_
#define LUMBRA_FSWATCH_FSWATCH_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/fd.h"

namespace lumbra::fswatch {

struct Options {
  // Subfolders are watched too, those that appear later included.
  bool Recursive = false;
  // Only the folders in which something changed are reported, not the
  // entries themselves.
  bool HintsOnly = false;
  // Folders (by name, below the root) that are neither watched nor entered;
  // empty: none.
  std::function<bool(std::string_view name)> Skip;
  // Quiet time after the last change before a batch is handed out.
  std::chrono::milliseconds Debounce{50};
  // Longest time a change waits in a batch, however busy the folder.
  std::chrono::milliseconds Longest{500};
  // Most paths in one batch; past that the batch is the root alone.
  size_t MaxEntries = 65536;
  // Receives the watch's log lines; empty: the general log.
  std::function<void(std::string_view line)> Logf;
};

// One reported change. Paths are absolute, under the resolved root.
struct Change {
  enum Kind { kChanged, kRemoved, kRenamed, kRoot };
  Kind What = kChanged;
  std::string Path;
  // For kRenamed: the path before the rename.
  std::string OldPath;
};

// The error of a watch that hit the per-user limit of inotify watches.
extern const core::Error ErrWatchLimit;

class Watch {
 public:
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Starts watching root (resolved: absolute, symbolic links followed).
  // Errors: "fswatch: %s: %w" with core::ErrNotFound when root does not
  // exist, core::ErrInvalidRequest when it is no folder, ErrWatchLimit at the
  // per-user limit, or the system's error.
  static core::Result<std::unique_ptr<Watch>> Start(std::string_view root,
                                                    Options options);

  // The resolved root.
  const std::string& Root() const { return root_; }

  // Waits for the next batch of changes, in the order they happened, each
  // path once. Nothing when the watch has ended (every change before its
  // end handed out first) or ctx is done.
  std::optional<std::vector<Change>> Next(const core::Context& ctx);

  // The folders watched now.
  size_t Folders() const { return by_wd_.size(); }

 private:
  Watch(std::string root, Options options, core::UniqueFD fd);
  // Adds a watch on dir and, when recursive, on its subfolders; reports
  // what is found in folders that appeared while watching when `report`.
  core::Result<void> AddTree(const std::string& dir, bool report);
  void DropTree(const std::string& dir);
  // Reads what the kernel has and turns it into changes.
  void ReadEvents();
  void Emit(Change::Kind what, const std::string& path,
            const std::string& old_path = {});
  void Log(std::string_view line) const;

  std::string root_;
  Options o_;
  core::UniqueFD fd_;
  int root_wd_ = -1;
  bool ended_ = false;
  std::map<int, std::string> by_wd_;
  std::map<std::string, int> by_path_;
  std::vector<Change> batch_;
  std::unordered_set<std::string> in_batch_;
  std::chrono::steady_clock::time_point first_, last_;
};

// The mount table of this process (/proc/self/mountinfo), watched for
// changes: a disk mounted or unmounted anywhere.
class Mounts {
 public:
  // Opens the table. Errors: "fswatch: mounts: %w".
  static core::Result<std::unique_ptr<Mounts>> Open();
  // Waits for the next change of the table; false when ctx is done or the
  // table can no longer be watched.
  bool Next(const core::Context& ctx);

 private:
  explicit Mounts(core::UniqueFD fd) : fd_(std::move(fd)) {}
  void Drain();
  core::UniqueFD fd_;
};

}  // namespace lumbra::fswatch

#endif  // LUMBRA_FSWATCH_FSWATCH_H_
