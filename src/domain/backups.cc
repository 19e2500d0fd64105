// Scheduled library backups: the domain's side, over Backups
// (backup_schedule.h), with timers on the domain's clock.
#include <memory>
#include <functional>
#include <string>

#include "appnap/appnap.h"
#include "appnap/jobs.h"
#include "domain/backup_schedule.h"
#include "domain/library.h"
#include "engine/clock.h"
#include "jobs/records.h"
#include "jobs/scheduler.h"
#include "libbackup/writer.h"
#include "settings/store.h"

namespace lumbra::domain {

jobs::AfterFunc Library::timer() const {
  if (opts_.After) return opts_.After;
  return [clock = engine::SystemClock()](jobs::Duration d, std::function<void()> fn) {
    std::shared_ptr<engine::Timer> t = clock->After(d, std::move(fn));
    return std::function<void()>([t] { t->Stop(); });
  };
}

void Library::holdActivity() {
  activity_ = appnap::NewJobs(appnap::Hold, appnap::kLinger, timer());
  keep(core::On<jobs::Updated>(Bus.get(), [activity = activity_](const jobs::Updated& ev) {
    activity->Update(ev);
  }));
}

void Library::newBackups() {
  BackupDeps deps;
  deps.Sched = Sched;
  deps.Bus = Bus.get();
  deps.Settings = Settings.get();
  deps.Libraries = [this] { return Libraries; };
  deps.OnBattery = [this] { return CurrentConditions().OnBattery; };
  deps.Writer = libbackup::UnavailableWriter();
  deps.AppVersion = opts_.AppVersion;
  deps.Now = [this] { return now(); };
  deps.After = timer();
  backups_ = std::make_shared<Backups>(std::move(deps));
  backups_->Wire();
}

void Library::scheduleBackups(const core::Context& ctx) { backups_->Schedule(ctx); }

core::Result<std::string> Library::BackupNow(const core::Context& ctx,
                                             std::string_view library_id) {
  return backups_->BackupNow(ctx, library_id);
}

std::string Library::BackupRunning(const core::Context& ctx, std::string_view library_id) {
  return backups_->BackupRunning(ctx, library_id);
}

void Library::KickBackups() { backups_->Kick(); }

}  // namespace lumbra::domain
