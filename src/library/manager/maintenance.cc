// The maintenance of a view's current library: repairing its database, the
// estimate of a repair, its daily backups and restoring one of them. Each
// takes the library out of the view while its files are worked on, so that
// no connection stays open on a database being replaced.
#include <utility>
#include <vector>

#include "core/format.h"
#include "library/catalogue/query.h"
#include "library/manager/group_internal.h"
#include "library/manager/manager.h"
#include "library/model/errors_internal.h"
#include "library/upkeep/restore_internal.h"

namespace lumbra::library {

namespace {

core::Error noneOpen() {
  return core::Errorf("library: none open: %w", core::ErrNotFound);
}

}  // namespace

void Manager::takeOut(const LibraryPtr& lib) {
  {
    std::lock_guard lock(mu_);
    if (cur_ == lib) cur_.reset();
  }
  changed(Info{});
}

RepairResult Manager::RepairCurrent(const core::Context& ctx,
                                    const RepairProgress& progress) {
  ManagerPtr t = target();
  LibraryPtr lib = t == nullptr ? nullptr : t->own();
  if (lib == nullptr) return {.Err = noneOpen()};
  const std::string dir = lib->Dir();

  BackupResult backup = Backup(*lib, ctx, /*force=*/true);
  t->takeOut(lib);
  (void)lib->Close();
  lib.reset();

  RepairResult out = RepairWith(ctx, dir, openOptions(), progress);
  out.Report.Backup = backup.Err ? "" : backup.Path;

  // Whatever came of the repair, the library is shown again: the caller's
  // giving up must not leave it closed.
  const core::Context bg = core::Context::Background();
  std::vector<core::Error> errors;
  if (out.Err) errors.push_back(*out.Err);
  auto reopened = library::Open(bg, dir, openOptions());
  if (!reopened) {
    errors.push_back(reopened.error());
  } else if (auto used = t->use(bg, std::move(*reopened)); !used) {
    errors.push_back(used.error());
  }
  out.Err = joinErrors(errors);
  return out;
}

RepairGuess Manager::RepairEstimate() const {
  LibraryPtr lib = Current();
  if (lib == nullptr) return {};
  return GuessRepair(lib->Dir());
}

core::Result<std::vector<BackupFile>> Manager::BackupFiles() const {
  LibraryPtr lib = Current();
  if (lib == nullptr) return core::Fail(noneOpen());
  return ::lumbra::library::BackupFiles(*lib);
}

RestoreResult Manager::RestoreBackup(const core::Context& ctx,
                                     std::string_view path) {
  ManagerPtr t = target();
  LibraryPtr lib = t == nullptr ? nullptr : t->own();
  if (lib == nullptr) return {.Err = noneOpen()};
  RestoreHost host;
  host.options = openOptions();
  host.now = o().Now;
  host.release = [t, lib] { t->takeOut(lib); };
  host.use = [t](LibraryPtr opened) -> core::Result<void> {
    auto r = t->use(core::Context::Background(), std::move(opened));
    if (!r) return core::Fail(r.error());
    return {};
  };
  host.count = [](const core::Context& c, ::lumbra::library::Library& l) {
    return Count(l, c, Query{});
  };
  return restoreBackup(ctx, std::move(lib), path, host);
}

}  // namespace lumbra::library
