// Start-up, listing, creating, opening, switching and closing the library of
// a view, and the settings updates that record the libraries opened.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/strings.h"
#include "library/model/errors.h"
#include "library/model/errors_internal.h"
#include "library/manager/group_internal.h"
#include "library/manager/manager.h"
#include "library/model/meta.h"
#include "library/trust_internal.h"
#include "settings/store.h"

namespace lumbra::library {

namespace fs = std::filesystem;

namespace {

// How often Open looks again for a library that a hidden view gave up
// while it was being taken over.
constexpr int kOpenTries = 4;

// The library folders that a view of this process is opening now, so that
// two views opening the same folder at once take turns: the second then
// finds the library in the first one's view, instead of finding its lock
// taken by a library that no view shows yet.
std::mutex opening_mu;
std::condition_variable opening_cv;
std::map<std::string, std::thread::id>& openingFolders() {
  static auto* folders = new std::map<std::string, std::thread::id>;
  return *folders;
}

// Holds the folder for one Open until it goes, once Take gave it the turn.
// An Open on the thread that holds it already (a handler of the Changed that
// the first publishes) goes ahead without waiting for itself.
class OpeningTurn {
 public:
  explicit OpeningTurn(std::string folder) : folder_(std::move(folder)) {}
  ~OpeningTurn() {
    if (!held_) return;
    {
      std::lock_guard lock(opening_mu);
      openingFolders().erase(folder_);
    }
    opening_cv.notify_all();
  }
  OpeningTurn(const OpeningTurn&) = delete;
  OpeningTurn& operator=(const OpeningTurn&) = delete;

  // Waits until no other thread's Open works on the folder, and takes it.
  // An open stuck on a folder that hangs must not hold the others for ever:
  // when ctx ends first, "library: %s: %w" with ctx's error, and the folder
  // is left to whoever holds it.
  core::Result<void> Take(const core::Context& ctx) {
    // Wakes the wait below when ctx ends. Registered before the lock is
    // taken: for a context that has ended already it runs at once, here.
    std::function<void()> stop = ctx.AfterDone([] {
      { std::lock_guard lock(opening_mu); }
      opening_cv.notify_all();
    });
    // Unregistered with the lock released, since the wake takes it.
    struct Unregister {
      std::function<void()>& stop;
      ~Unregister() { stop(); }
    } unregister{stop};

    std::unique_lock lock(opening_mu);
    auto& folders = openingFolders();
    if (auto it = folders.find(folder_);
        it != folders.end() && it->second == std::this_thread::get_id()) {
      return {};  // nested: the outer turn holds the folder
    }
    opening_cv.wait(lock,
                    [&] { return !folders.contains(folder_) || ctx.Done(); });
    if (folders.contains(folder_)) {
      std::optional<core::Error> err = ctx.Err();
      return core::Fail(core::Errorf("library: %s: %w", folder_,
                                     err ? *err : core::ErrCancelled));
    }
    folders.emplace(folder_, std::this_thread::get_id());
    held_ = true;
    return {};
  }

 private:
  const std::string folder_;
  bool held_ = false;
};

// The path made absolute and clean, as library folders are named.
core::Result<std::string> absolute(std::string_view path) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(std::string(path)), ec);
  if (ec) {
    return core::Fail(core::Errorf("library: %s: %s", path, ec.message()));
  }
  return core::CleanPath(abs.string());
}

}  // namespace

std::string folderName(std::string_view name) {
  return core::SafeFileName(name, '-', "Library", 0) + std::string(kLibraryExt);
}

std::string Manager::DefaultPath() const {
  return (fs::path(o().Root) / folderName(o().DefaultName())).string();
}

std::string Manager::existingDefault() const {
  std::string path = DefaultPath();
  if (!core::Exists(path + "/" + std::string(kMetaFile))) return "";
  return path;
}

core::Result<void> Manager::Start(const core::Context& ctx) {
  ManagerPtr m = g_->main();
  if (auto r = initTrust(ctx, *o().Settings, now()); !r) {
    core::Log(core::kWarning,
              core::Sprintf("library: recording the libraries opened before "
                            "as trusted: %v",
                            r.error()));
  }
  std::vector<core::Error> errors;
  std::string current = o().Settings->Get().Library.Current;
  if (!current.empty()) {
    auto r = m->Open(ctx, current);
    if (r) return {};
    errors.push_back(core::Errorf("library %s: %w", current, r.error()));
  }
  std::string def = existingDefault();
  auto r = def.empty() ? m->createAt(ctx, DefaultPath(), o().DefaultName())
                       : m->Open(ctx, def);
  if (!r) errors.push_back(r.error());
  if (auto joined = joinErrors(errors)) return core::Fail(*joined);
  return {};
}

std::vector<Info> Manager::List() const {
  ManagerPtr t = target();
  LibraryPtr mine = t == nullptr ? nullptr : t->own();
  settings::Settings s = o().Settings->Get();
  std::vector<Info> out;
  std::vector<std::string> unopened;
  for (const auto& r : s.Library.Recent) {
    Info info{.ID = r.ID, .Name = r.Name, .Path = r.Path, .OpenedAt = r.OpenedAt};
    if (mine != nullptr && mine->Dir() == r.Path) {
      info.Current = true;
      info.Name = mine->Name();
      info.View = t->view_;
    } else if (auto [v, lib] = g_->holder(r.Path); v != nullptr) {
      info.Name = lib->Name();
      if (!v->hidden_) info.View = v->view_;
    } else {
      unopened.push_back(r.Path);
      RecentMeta::Entry e = g_->recent.recentOf(r.Path);
      if (e.known) {
        info.Missing = e.missing;
        if (!e.missing) info.Name = e.name;
      }
    }
    out.push_back(std::move(info));
  }
  core::Bus* bus = o().Bus;
  g_->recent.refresh(std::move(unopened),
                     [bus] { core::Publish(bus, RecentRead{}); });
  return out;
}

core::Result<Info> Manager::Create(const core::Context& ctx,
                                   std::string_view parent,
                                   std::string_view name) {
  std::string trimmed = TrimLibraryExt(core::TrimSpace(name));
  if (trimmed.empty()) {
    return core::Fail(
        core::Errorf("library: empty name: %w", core::ErrInvalidRequest));
  }
  std::string dir = parent.empty() ? o().Root : std::string(parent);
  std::string path = (fs::path(dir) / folderName(trimmed)).string();
  if (core::Exists(path)) {
    return core::Fail(
        core::Errorf("library: %s: %w", path, core::ErrAlreadyExists));
  }
  return target()->createAt(ctx, path, trimmed);
}

core::Result<Info> Manager::createAt(const core::Context& ctx,
                                     const std::string& path,
                                     std::string_view name) {
  auto lib = library::Create(ctx, path, name, openOptions());
  if (!lib) return core::Fail(lib.error());
  if (auto r = recordTrust(ctx, *o().Settings, (*lib)->ID(), (*lib)->Dir(),
                           true, now());
      !r) {
    (void)(*lib)->Close();
    return core::Fail(r.error());
  }
  return use(ctx, std::move(*lib));
}

core::Result<Info> Manager::Open(const core::Context& ctx,
                                 std::string_view path) {
  ManagerPtr t = target();
  auto folder = absolute(path);
  if (!folder) return core::Fail(folder.error());
  LibraryPtr mine = t->own();
  if (mine != nullptr && mine->Dir() == *folder) return t->ownInfo();
  OpeningTurn turn(*folder);
  if (auto r = turn.Take(ctx); !r) return core::Fail(r.error());
  // A hidden view may give the library up between the look and the take
  // (its last hold ended, or it moved to the keeper): look again rather
  // than name a view that no window shows.
  for (int tries = 0;; ++tries) {
    auto [v, lib] = g_->holder(*folder);
    if (v == nullptr) break;
    if (v.get() == t.get()) return t->ownInfo();
    if (v->hidden_) {
      if (LibraryPtr taken = takeHidden(*folder)) {
        return t->use(ctx, std::move(taken));
      }
      if (tries < kOpenTries) continue;
    }
    return core::Fail(OpenElsewhereError{lib->Name(), v->view_}.ToError());
  }
  auto opened = library::Open(ctx, *folder, openOptions());
  if (!opened) return core::Fail(opened.error());
  return t->use(ctx, std::move(*opened));
}

core::Result<Info> Manager::Switch(const core::Context& ctx,
                                   std::string_view id) {
  settings::Settings s = o().Settings->Get();
  for (const auto& r : s.Library.Recent) {
    if (r.ID == id) return Open(ctx, r.Path);
  }
  return core::Fail(core::Errorf("library %s: %w", id, core::ErrNotFound));
}

core::Result<Info> Manager::use(const core::Context& ctx, LibraryPtr lib) {
  LibraryPtr prev;
  {
    std::lock_guard lock(mu_);
    prev = std::exchange(cur_, lib);
  }
  // A failure to close the library let go is dropped: the new one is shown.
  if (prev != nullptr && prev != lib && !letGo(prev)) (void)closeOrPark(prev);
  Info info = ownInfo();
  auto r = remember(ctx, info);
  changed(info);
  if (!r) return core::Fail(r.error());
  return info;
}

core::Result<void> Manager::Close() {
  if (view_ == 0) {
    {
      std::lock_guard lock(g_->mu);
      g_->keep.clear();
      g_->quitting = true;
    }
    std::vector<core::Error> errors;
    for (const auto& v : g_->list()) {
      if (auto r = v->Close(); !r) errors.push_back(r.error());
    }
    if (auto joined = joinErrors(errors)) return core::Fail(*joined);
    return {};
  }
  LibraryPtr lib;
  {
    std::lock_guard lock(mu_);
    lib = std::move(cur_);
    cur_.reset();
  }
  if (lib == nullptr) return {};
  if (!hidden_ && letGo(lib)) return {};
  if (parked_) return lib->Close();
  return closeOrPark(std::move(lib));
}

core::Result<void> Manager::closeNow() {
  LibraryPtr lib;
  {
    std::lock_guard lock(mu_);
    lib = std::move(cur_);
    cur_.reset();
  }
  if (lib == nullptr) return {};
  return lib->Close();
}

core::Result<AsideLibrary> Manager::OpenAside(const core::Context& ctx,
                                              std::string_view folder) const {
  auto abs = absolute(folder);
  if (!abs) return core::Fail(abs.error());
  if (auto [v, lib] = g_->holder(*abs); v != nullptr) {
    return AsideLibrary{.Library = std::move(lib), .Owned = false};
  }
  auto opened = library::Open(ctx, *abs, openOptions());
  if (!opened) return core::Fail(opened.error());
  return AsideLibrary{.Library = std::move(*opened), .Owned = true};
}

// ---- Settings ----

core::Result<void> Manager::remember(const core::Context& ctx,
                                     const Info& info) {
  core::Time at = std::chrono::floor<std::chrono::seconds>(now());
  bool main = view_ == 1;
  return o().Settings->Update(ctx, [&](settings::Settings& s) {
    if (main) s.Library.Current = info.Path;
    s.Library.Touch(info.ID, info.Name, info.Path, at);
  });
}

core::Result<void> Manager::forgetPath(const core::Context& ctx,
                                       const std::string& path) {
  return o().Settings->Update(
      ctx, [&](settings::Settings& s) { s.Library.Forget(path); });
}

core::Result<void> Manager::moveTrust(const core::Context& ctx,
                                      const std::string& id,
                                      const std::string& old_path,
                                      const std::string& new_path) {
  return o().Settings->Update(ctx, [&](settings::Settings& s) {
    s.Library.MoveTrust(id, old_path, new_path);
  });
}

}  // namespace lumbra::library
