// The state that all views of one data folder share: the views themselves,
// the front library, holds and job holds, the library kept aside, and the
// memory of the recent libraries' names. For the manager's files only.
#ifndef LUMBRA_LIBRARY_MANAGER_GROUP_INTERNAL_H_
#define LUMBRA_LIBRARY_MANAGER_GROUP_INTERNAL_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bus.h"
#include "library/manager/manager.h"
#include "library/manager/recent_meta.h"

namespace lumbra::library {

// The folder name of a library name: the name made safe for a file name
// ("-" for what may not stand there, "Library" when nothing is left)
// followed by ".lumbralib".
std::string folderName(std::string_view name);

struct Group : std::enable_shared_from_this<Group> {
  explicit Group(ManagerOptions options);

  // The options every view uses; never changed.
  const ManagerOptions options;

  // Guards every field below it up to `recent`. Never held together with a
  // view's mutex, nor while a library is opened or closed.
  mutable std::mutex mu;
  std::weak_ptr<Manager> root;
  // New views at the end; a view brought to the front moves to the
  // beginning. The root is not in it.
  std::vector<ManagerPtr> views;
  int next = 0;       // the last view number given; never reused
  std::string front;  // the id of the front library last announced
  std::string keep;   // the id of the library to keep; empty for none
  ManagerPtr kept;    // the keeper view, made on first need
  std::map<std::string, int, std::less<>> holds;  // library id -> holders
  std::map<std::string, std::function<void()>, std::less<>> jobHolds;
  bool jobsOn = false;  // the job subscription exists
  // Makes the job subscription exactly once; a second HoldJob waits until
  // it exists, so that no job's end can be published unheard between the
  // two.
  std::once_flag jobsOnce;
  core::Unsubscribe jobsOff;  // ends it when the group goes
  bool quitting = false;      // the root is closing everything

  // The names and states of the recent libraries' folders.
  RecentMeta recent;

  // A copy of the views, taken under mu.
  std::vector<ManagerPtr> list() const;
  // The view numbered 1, or null.
  ManagerPtr main() const;
  // The first view whose library's folder is exactly `folder`, with that
  // library; nulls when none.
  std::pair<ManagerPtr, LibraryPtr> holder(const std::string& folder) const;
  // The first view that is not hidden; mu held.
  ManagerPtr frontLocked() const;
  // Makes a view with the next number and appends it; mu held.
  ManagerPtr addLocked(bool hidden, bool parked);
  // The keeper view; made (hidden, appended) when missing and `make` is set,
  // else null.
  ManagerPtr keeper(bool make);
  // One holder of the library fewer; when none remains, every parked view
  // showing it gives it up (to the keeper when it is the library to keep,
  // else it is closed).
  static void release(const std::shared_ptr<Group>& g, const std::string& id);
  // Releases the hold of the job, if it has one.
  void jobEnded(const std::string& job);
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MANAGER_GROUP_INTERNAL_H_
