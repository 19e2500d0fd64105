// Scheduled library backups: the domain's side, over Backups
// (backup_schedule.h), with timers on the domain's clock.
#include <memory>
#include <mutex>
#include <string>

#include "appnap/appnap.h"
#include "appnap/jobs.h"
#include "domain/backup_schedule.h"
#include "domain/library.h"
#include "domain/timers.h"
#include "jobs/records.h"
#include "jobs/scheduler.h"
#include "libbackup/writer.h"
#include "settings/store.h"

namespace lumbra::domain {

Timers& Library::timers() {
  std::lock_guard lock(timers_mu_);
  if (!timers_) {
    timers_ = std::make_shared<Timers>(
        [this] { return now(); },
        [this](const core::Context& ctx, core::Time::duration d) { return sleep(ctx, d); });
  }
  return *timers_;
}

void Library::holdActivity() {
  activity_ = appnap::NewJobs(appnap::Hold, appnap::kLinger, timers().Func());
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
  deps.After = timers().Func();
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
