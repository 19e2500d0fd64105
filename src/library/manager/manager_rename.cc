// Renaming, forgetting and revealing a library, the user's trust decision,
// and the upkeep of every open library.

#include <chrono>
#include <filesystem>
#include <utility>

#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/strings.h"
#include "library/upkeep/backup.h"
#include "library/upkeep/leftovers.h"
#include "library/upkeep/trash.h"
#include "library/model/errors.h"
#include "library/model/errors_internal.h"
#include "library/manager/group_internal.h"
#include "library/manager/manager.h"
#include "library/model/disk_ops_internal.h"
#include "library/model/meta.h"
#include "library/catalogue/suggestion_tags.h"
#include "library/trust_internal.h"
#include "settings/store.h"

namespace lumbra::library {

namespace fs = std::filesystem;

namespace {

// A settings service answering one fixed document: the trust lookup of a
// library reopened under its new folder reads the records as they will be
// once moved, while the real update waits until no view's mutex is held.
class FixedSettings final : public settings::Service {
 public:
  explicit FixedSettings(settings::Settings s) : s_(std::move(s)) {}
  settings::Settings Get() const override { return s_; }
  core::Result<void> Update(const core::Context&,
                            const settings::ChangeFunc&) override {
    return core::Fail(core::Errorf("settings: read only: %w",
                                   core::ErrNotSupported));
  }

 private:
  settings::Settings s_;
};

// Renames the folder `from` to `to` unless something exists at `to`.
bool renameFolder(const std::string& from, const std::string& to) {
  return renameNoReplace(from, to) == 0;
}

}  // namespace

core::Result<void> Manager::Rename(const core::Context& ctx,
                                   std::string_view name) {
  return target()->renameOwn(ctx, name);
}

core::Result<void> Manager::renameOwn(const core::Context& ctx,
                                      std::string_view name_in) {
  std::string name(core::TrimSpace(name_in));
  // Whether work holds the library, asked before the view's mutex is taken
  // (the group's mutex is never taken under it). Moving the folder closes
  // the library, which would fail every job still running in it: while held,
  // only the name changes.
  LibraryPtr seen = own();
  const bool held = seen != nullptr && Held(seen->ID()) > 0;
  // Held while the library is closed, its folder renamed and the library
  // opened again, so that no operation of this view sees it half renamed.
  std::unique_lock lock(mu_);
  if (cur_ == nullptr) {
    return core::Fail(
        core::Errorf("library: none open: %w", core::ErrNotFound));
  }
  LibraryPtr lib = cur_;
  std::string old_name = lib->Name();
  if (auto r = lib->SetName(name); !r) return r;

  const std::string dir = lib->Dir();
  fs::path parent = fs::path(dir).parent_path();
  std::string base = fs::path(dir).filename().string();
  std::string wanted = (parent / folderName(lib->Name())).string();
  bool move = !held && lib == seen && base == folderName(old_name) &&
              wanted != dir && !core::Exists(wanted);
  if (!move) {
    Info info{.ID = lib->ID(),
              .Name = lib->Name(),
              .Path = dir,
              .Current = true,
              .View = view_};
    lock.unlock();
    auto r = remember(ctx, info);
    changed(info);
    return r;
  }

  const std::string id = lib->ID();
  (void)lib->Close();
  cur_.reset();
  lib.reset();
  std::string path = dir;
  library::Options opts = openOptions();
  bool moved = renameFolder(dir, wanted);
  if (moved) {
    path = wanted;
    settings::Settings s = o().Settings->Get();
    s.Library.MoveTrust(id, dir, wanted);
    auto fixed = std::make_shared<FixedSettings>(std::move(s));
    opts.trust_of = [fixed](::lumbra::library::Library& l) {
      return trustInSettings(*fixed, l);
    };
  }
  auto reopened = library::Open(ctx, path, opts);
  lock.unlock();

  std::vector<core::Error> errors;
  if (moved) {
    if (auto r = moveTrust(ctx, id, dir, wanted); !r) {
      errors.push_back(r.error());
    }
  }
  if (!reopened) {
    changed(Info{});
    errors.insert(errors.begin(), reopened.error());
    return core::Fail(*joinErrors(errors));
  }
  if (auto r = forgetPath(ctx, dir); !r) errors.push_back(r.error());
  if (auto r = use(ctx, std::move(*reopened)); !r) {
    errors.insert(errors.begin(), r.error());
  }
  if (auto joined = joinErrors(errors)) return core::Fail(*joined);
  return {};
}

core::Result<void> Manager::Forget(const core::Context& ctx,
                                   std::string_view id) {
  if (ManagerPtr h = HolderOf(id); h != nullptr && h->hidden_) {
    {
      std::lock_guard lock(g_->mu);
      if (g_->keep == id) g_->keep.clear();
    }
    if (h->parked_) {
      h->unpark(true);
    } else {
      (void)h->closeNow();
    }
  }
  if (HolderOf(id) != nullptr) {
    return core::Fail(
        core::Errorf("library %s is open: %w", id, core::ErrBusy));
  }
  settings::Settings s = o().Settings->Get();
  for (const auto& r : s.Library.Recent) {
    if (r.ID == id) return forgetPath(ctx, r.Path);
  }
  return {};
}

core::Result<void> Manager::Reveal(std::string_view id) const {
  std::string folder;
  LibraryPtr cur = Current();
  if (cur != nullptr && (id.empty() || cur->ID() == id)) {
    folder = cur->Dir();
  } else if (!id.empty()) {
    if (LibraryPtr lib = Library(id)) {
      folder = lib->Dir();
    } else {
      settings::Settings s = o().Settings->Get();
      for (const auto& r : s.Library.Recent) {
        if (r.ID == id) {
          folder = r.Path;
          break;
        }
      }
    }
  }
  if (folder.empty()) {
    return core::Fail(core::Errorf("library %s: %w", id, core::ErrNotFound));
  }
  if (!o().Reveal) {
    return core::Fail(
        core::Errorf("library: reveal: %w", core::ErrNotSupported));
  }
  return o().Reveal(folder);
}

core::Result<void> Manager::SetTrust(const core::Context& ctx,
                                     std::string_view id, bool trusted) {
  LibraryPtr lib = Library(id);
  if (lib == nullptr) {
    return core::Fail(
        core::Errorf("library %s: not open: %w", id, core::ErrNotFound));
  }
  if (auto r = recordTrust(ctx, *o().Settings, id, lib->Dir(), trusted, now());
      !r) {
    return r;
  }
  ::lumbra::library::Trust level = trusted ? TrustGranted : TrustRefused;
  lib->SetTrust(level);
  TrustChanged ev;
  ev.Library = std::string(id);
  ev.Trust = level;
  core::Publish(o().Bus, ev);
  return {};
}

core::Result<void> Manager::Maintain(const core::Context& ctx) {
  // How long items stay in the Trash: 0 days (never purged by age) when the
  // settings say a negative number.
  int64_t trash_days = settings::Library{}.TrashKeep();
  if (settings::Service* s = o().Settings) {
    trash_days = s->Get().Library.TrashKeep();
  }
  const std::chrono::milliseconds trash_keep = std::chrono::hours(24) *
                                               trash_days;
  std::vector<core::Error> errors;
  for (const auto& lib : Opened()) {
    if (BackupResult b = Backup(*lib, ctx, false); b.Err) {
      errors.push_back(*b.Err);
    }
    if (PurgeResult p = PurgeTrashOlder(*lib, ctx, trash_keep); p.Err) {
      errors.push_back(core::Errorf("library %s: %w", lib->Name(), *p.Err));
    }
    // Tags made only for suggestions that nothing holds any more.
    if (auto r = PruneTags(*lib, ctx); !r) {
      errors.push_back(core::Errorf("library %s: %w", lib->Name(), r.error()));
    }
    if (size_t left = lib->Resync(ctx); left > 0) {
      errors.push_back(core::Errorf("library %s: %d sidecars not written yet",
                                    lib->Name(), left));
    }
    if (SweepDue(lib)) {
      SweepResult swept = SweepLeftovers(*lib, ctx, kLeftoverAge);
      if (swept.Count > 0) {
        core::Log(core::kInfo,
                  core::Sprintf(
                      "library %s: removed %d leftovers of interrupted writes "
                      "(%d KB)",
                      lib->Name(), swept.Count, swept.Bytes / 1024));
      }
      if (swept.Err) {
        errors.push_back(
            core::Errorf("library %s: %w", lib->Name(), *swept.Err));
      }
    }
  }
  if (auto joined = joinErrors(errors)) return core::Fail(*joined);
  return {};
}

}  // namespace lumbra::library
