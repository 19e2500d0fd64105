// Manager: the owner of every open library of one data folder. Each window
// has its own view (a Manager) showing one current library; all views of the
// data folder share one group. A library is open in at most one view; one
// that no window shows any more stays open only while work holds it (parked
// in a hidden view) or while it is the library kept for the background (in
// the hidden keeper view), and is closed otherwise.
//
// Lock order: a view's mutex may be held while a library's own mutex is
// taken, never the reverse; the group's mutex and a view's mutex are never
// held together. Events are published with neither held.
#ifndef LUMBRA_LIBRARY_MANAGER_MANAGER_H_
#define LUMBRA_LIBRARY_MANAGER_MANAGER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/error.h"
#include "library/model/events.h"
#include "library/library.h"
#include "library/upkeep/backup.h"
#include "library/upkeep/repair.h"
#include "library/upkeep/restore.h"

namespace lumbra::settings {
class Service;
}  // namespace lumbra::settings

namespace lumbra::library {

// What NewManager takes; copied into the group and used by every view.
struct ManagerOptions {
  // The folder in which new libraries and the default library are made.
  std::string Root;
  // The name of the default library; empty: "My Library".
  std::function<std::string()> DefaultName;
  // The settings store (section library); required, must outlive the manager.
  settings::Service* Settings = nullptr;
  // Where Changed, TrustChanged and RecentRead are published, and where job
  // updates are heard; may be null. Must outlive the manager.
  core::Bus* Bus = nullptr;
  // The running program's version, given to every open.
  std::string AppVersion;
  // Shows a folder in the file manager; may be empty.
  std::function<core::Result<void>(const std::string& path)> Reveal;
  // The clock; empty: the system clock.
  Clock Now;
  // Whether Live Photo halves are paired on ingest, given to every open.
  std::function<bool()> LivePairing;
  // The sidecar writers of every library the manager opens; empty:
  // NewSidecars.
  std::function<std::unique_ptr<library::Sidecars>(Library&)> Sidecars;
};

// The library asked for is open in another window.
struct OpenElsewhereError {
  std::string Name;  // the library's name
  int View = 0;      // the view that shows it

  // "library %q is open in window %d".
  std::string Text() const;
  // The error: Text() with these details.
  core::Error ToError() const;
};

// A library handed out by OpenAside: Owned when it was opened for the caller,
// who must then close it; otherwise it belongs to a view and is left open.
struct AsideLibrary {
  std::shared_ptr<::lumbra::library::Library> Library;
  bool Owned = false;
};

struct Group;
class Manager;

using ManagerPtr = std::shared_ptr<Manager>;

// The root manager (view 0) of a new group, with the main window's view
// (view 1) made. DefaultName, Now and Sidecars are filled in when absent.
ManagerPtr NewManager(ManagerOptions options);

// One view of the libraries. The root (view 0) never shows a library of its
// own: the operations on the current library called on it work on the front
// view, or on the main view when no view is visible. Any thread may call any
// operation.
class Manager : public std::enable_shared_from_this<Manager> {
  struct Passkey {};

 public:
  Manager(Passkey, std::shared_ptr<Group> g, int view, bool hidden,
          bool parked);
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  // The root closes every library of the group (as Close) when it goes.
  ~Manager();

  // ---- Views ----

  // A new window's view: the next number, appended at the end of the views.
  ManagerPtr NewView();
  // The main window's view (number 1).
  ManagerPtr Main() const;
  // This view's number.
  int View() const { return view_; }
  // The group's root.
  ManagerPtr Root() const;
  // The view with that number, or null.
  ManagerPtr ViewOf(int view) const;
  // Brings this view to the head of the views and announces the front when
  // it was not there already; a view outside the group is left alone.
  void Front();
  // Whether this view is the front view: the first view that is not hidden.
  bool IsFront() const;
  // Closes this view's library (as Close) and, for windows after the main
  // one, removes the view from the group, announcing the new front when it
  // was the front. Returns the failure of closing.
  core::Result<void> CloseView();

  // ---- The current library ----

  // The default library's folder: Root, the folder name of DefaultName, and
  // ".lumbralib".
  std::string DefaultPath() const;
  // On the main view: records the libraries opened before as trusted, opens
  // the library the settings name as current, else the default one (made
  // when missing). A remembered library that fails to open is reported
  // ("library %s: %w") even when the default one opened in its place.
  core::Result<void> Start(const core::Context& ctx);
  // The view's library, or null.
  LibraryPtr Current() const;
  // The view's library as Info (Current set, its view's number); empty when
  // there is none.
  Info CurrentInfo() const;
  // The recent libraries of the settings, newest first: the view's own and
  // those open in other views with their own names; the others as their
  // folders said when last read, read again in the background when due
  // (RecentRead follows when anything changed).
  std::vector<Info> List() const;
  // The generation of the recent libraries' names: raised by every read of
  // their folders that changed what they said (recent.cc).
  uint64_t RecentGen() const;
  // Reads the metadata of every folder of the settings' recent list now, on
  // the calling thread; publishes nothing (recent.cc).
  void ReadRecent() const;
  // Makes a library named `name` (trimmed, ".lumbralib" dropped) in `parent`
  // (Root when empty), records it as trusted and shows it. Errors: "library:
  // empty name: %w" (core::ErrInvalidRequest); "library: %s: %w"
  // (core::ErrAlreadyExists) when the folder exists; Create's.
  core::Result<Info> Create(const core::Context& ctx, std::string_view parent,
                            std::string_view name);
  // Shows the library folder `path`: the view's own gives its Info; one
  // kept or parked in a hidden view is taken over without reopening; one
  // shown by another window fails with OpenElsewhereError; else it is
  // opened (Open's failures unchanged) and shown. While another thread opens
  // the same folder this waits for it, at most until ctx ends ("library:
  // <folder>: %w" with the context's error). The view keeps its library
  // when this fails.
  core::Result<Info> Open(const core::Context& ctx, std::string_view path);
  // Open of the first recent library with that id; "library %s: %w"
  // (core::ErrNotFound) when none.
  core::Result<Info> Switch(const core::Context& ctx, std::string_view id);
  // Renames the view's library and, when its folder was named after the old
  // name, the new folder name is free and no work holds the library, its
  // folder too (trust records and the recent list follow). "library: none open: %w" (core::ErrNotFound)
  // without a library.
  core::Result<void> Rename(const core::Context& ctx, std::string_view name);
  // Drops the library from the recent list. One open only in a hidden view
  // is closed first (and no longer kept); one a window shows gives "library
  // %s is open: %w" (core::ErrBusy).
  core::Result<void> Forget(const core::Context& ctx, std::string_view id);
  // Shows the library's folder (the current one for the empty id) with the
  // Reveal option. "library %s: %w" (core::ErrNotFound) for an unknown id;
  // "library: reveal: %w" (core::ErrNotSupported) without the option.
  core::Result<void> Reveal(std::string_view id) const;
  // The upkeep of every open library, in the order of the views: the day's
  // database backup unless it exists, the pruning of tags made only for
  // suggestions that no item holds any more, and the retry of unwritten
  // sidecars ("library %s: %d sidecars not written yet" while some remain).
  // The failures are joined.
  core::Result<void> Maintain(const core::Context& ctx);
  // On a view: lets its library go (kept, parked while held, else closed)
  // and returns the failure of closing. On the root (quit): stops keeping,
  // closes every library of every view whatever holds it, and returns the
  // failures joined.
  core::Result<void> Close();

  // ---- Maintenance of the current library (maintenance.cc) ----

  // Rebuilds the current library's database from its sidecars: a forced
  // backup first (its path in the report's Backup when it was made whole),
  // then the library is taken out of the view (Changed with an empty Info)
  // and closed, RepairWith runs, and the library is opened again whatever
  // came of it (never cancelled) and shown. The repair's failure is
  // returned joined with any failure to reopen or show it. Without a
  // library: "library: none open: %w" (core::ErrNotFound).
  RepairResult RepairCurrent(const core::Context& ctx,
                             const RepairProgress& progress = {});
  // The item folders of the current library and the time a repair of them
  // is expected to take; nothing without a library.
  RepairGuess RepairEstimate() const;
  // The daily backups of the current library, newest first. Without a
  // library: "library: none open: %w" (core::ErrNotFound).
  core::Result<std::vector<BackupFile>> BackupFiles() const;
  // Puts a daily backup of the current library in place of its database
  // (restoreBackup), taking the library out of the view meanwhile and
  // showing the restored one. A path that is not a daily backup directly in
  // the library's backup folder: "library: %s is not a backup of this
  // library: %w" (core::ErrInvalidRequest), the library left open. Without
  // a library: "library: none open: %w" (core::ErrNotFound).
  RestoreResult RestoreBackup(const core::Context& ctx, std::string_view path);

  // ---- Trust ----

  // The user's decision for an open library: recorded in the settings, the
  // library's level set to TrustGranted or TrustRefused, TrustChanged
  // published. "library %s: not open: %w" (core::ErrNotFound) when no view
  // has it; a failed settings update changes nothing.
  core::Result<void> SetTrust(const core::Context& ctx, std::string_view id,
                              bool trusted);

  // ---- Across all open libraries ----

  // The open library with exactly that id (in any view, hidden ones
  // included), or null; null for the empty id.
  LibraryPtr Library(std::string_view id) const;
  // The library of every view that has one, in the order of the views.
  std::vector<LibraryPtr> Opened() const;
  // The first view whose library has that id, or null.
  ManagerPtr HolderOf(std::string_view id) const;
  // The only open library when exactly one is open; otherwise the first
  // open library that has the item; null when none has it.
  LibraryPtr Holding(const core::Context& ctx, std::string_view item) const;
  // The first open library whose folder followed by "/" begins the path;
  // otherwise Current.
  LibraryPtr HoldingPath(std::string_view path) const;
  // The library of the view that shows that folder (not owned), else the
  // folder opened with this manager's options (owned; the caller closes
  // it). Open's failure is returned.
  core::Result<AsideLibrary> OpenAside(const core::Context& ctx,
                                       std::string_view folder) const;

  // ---- Holds and keeping ----

  // One more holder of the library; the returned function releases it (only
  // its first call counts). The empty id gives a release that does nothing.
  // When the last hold ends, a parked library is closed (or kept).
  std::function<void()> Hold(std::string_view id);
  // Holds the library until the job ends ("succeeded", "failed" or
  // "cancelled" heard on the bus). `ended`, when given, tells whether the job
  // has ended already; then the hold is released at once. One job holds a
  // library at most once. Nothing without both ids or without a bus.
  void HoldJob(std::string_view library, std::string_view job,
               const std::function<bool()>& ended);
  // The number of holders of the library.
  int Held(std::string_view id) const;
  // Keeps the library open in the background (in the hidden keeper view)
  // while no window shows it; the empty id stops keeping. "library %s: %w"
  // (core::ErrNotFound) when no recent entry names it or its folder holds
  // another library; Open's failure when it cannot be opened. Nothing is
  // kept after a failure.
  core::Result<void> Keep(const core::Context& ctx, std::string_view id);
  // The id of the library to keep; empty for none.
  std::string Kept() const;
  // Whether the library is open only in a hidden view (kept or parked).
  bool KeptAside(std::string_view id) const;

 private:
  friend struct Group;
  friend ManagerPtr NewManager(ManagerOptions options);

  const ManagerOptions& o() const;
  // Options for library::Open and library::Create.
  library::Options openOptions() const;
  core::Time now() const;
  // The view that operations on the current library work on.
  ManagerPtr target() const;
  // This view's own library and its Info.
  LibraryPtr own() const;
  Info ownInfo() const;
  // Publishes Changed for this view (recording the front library first when
  // this is the front view).
  void changed(const Info& info);
  // Publishes Changed {View 0, Front} when the front library differs from the
  // one announced last.
  void announceFront();

  // manager_open.cc
  std::string existingDefault() const;
  core::Result<Info> createAt(const core::Context& ctx, const std::string& path,
                              std::string_view name);
  core::Result<Info> use(const core::Context& ctx, LibraryPtr lib);
  core::Result<void> closeNow();
  // The settings updates of the libraries opened.
  core::Result<void> remember(const core::Context& ctx, const Info& info);
  core::Result<void> forgetPath(const core::Context& ctx,
                                const std::string& path);
  core::Result<void> moveTrust(const core::Context& ctx, const std::string& id,
                               const std::string& old_path,
                               const std::string& new_path);

  // maintenance.cc
  // Takes the library out of this view when it is still the current one,
  // closes it and announces the empty view.
  void takeOut(const LibraryPtr& lib);

  // manager_rename.cc
  core::Result<void> renameOwn(const core::Context& ctx, std::string_view name);

  // holds.cc
  core::Result<void> closeOrPark(LibraryPtr lib);
  LibraryPtr takeParked();
  void unpark(bool force);
  void setOwn(LibraryPtr lib);
  bool letGo(LibraryPtr lib);
  LibraryPtr takeKept(const std::string& folder);
  LibraryPtr takeHidden(const std::string& folder);

  const std::shared_ptr<Group> g_;
  const int view_;
  const bool hidden_;  // no window shows this view: the keeper or parked
  const bool parked_;  // hidden, keeping a held library open

  mutable std::mutex mu_;  // guards cur_
  LibraryPtr cur_;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MANAGER_MANAGER_H_
