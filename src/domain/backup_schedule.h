// Scheduled and manual whole-library backups: the "library.fullbackup" job,
// the schedule that submits it when a library's backup is due, the
// bookkeeping of the last success and of failures in the settings, and the
// "library.backup" event.
#ifndef LUMBRA_DOMAIN_BACKUP_SCHEDULE_H_
#define LUMBRA_DOMAIN_BACKUP_SCHEDULE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "core/timeutil.h"
#include "jobs/executor.h"
#include "jobs/options.h"
#include "jobs/scheduler.h"
#include "libbackup/error.h"
#include "libbackup/writer.h"
#include "library/manager/manager.h"
#include "settings/store.h"

namespace lumbra::domain {

inline constexpr std::string_view kFullBackupKind = "library.fullbackup";
// The owner of a library's backup jobs: this followed by the library id.
inline constexpr std::string_view kBackupOwner = "backup:";
// The schedule looks every 10 minutes, and first 2 minutes after it starts.
inline constexpr std::chrono::minutes kBackupEvery{10};
inline constexpr std::chrono::minutes kBackupFirst{2};

// The parameters of a "library.fullbackup" job.
struct FullBackupParams {
  std::string Library;  // "library": the library id
  bool Manual = false;  // "manual": started by the user; left out when false
};
core::Result<void> ReadParams(const core::Json& obj, FullBackupParams& out);
std::string EncodeParams(const FullBackupParams& p);

// "library.backup": published after each backup attempt that ran, once the
// settings hold its bookkeeping.
struct BackupFinished : core::Event {
  static constexpr std::string_view kTopic = "library.backup";
  std::string_view Topic() const override { return kTopic; }

  std::string Library;                  // the library id
  std::string Name;                     // the library's name
  bool Manual = false;
  libbackup::Result Result;             // set on success
  std::optional<libbackup::Error> Err;  // absent on success
  int64_t Failures = 0;                 // the failures in a row; set on failure only
  bool Tell = false;                    // this failure is the one to tell the user of
};

// What the backups take from the library domain. Sched, Bus, Settings and
// Writer are required and must outlive the Backups.
struct BackupDeps {
  jobs::Scheduler* Sched = nullptr;
  core::Bus* Bus = nullptr;
  settings::Service* Settings = nullptr;
  // The library manager; null before it exists.
  std::function<library::ManagerPtr()> Libraries;
  // True while the machine runs on battery; empty: never.
  std::function<bool()> OnBattery;
  std::shared_ptr<libbackup::Writer> Writer;
  std::string AppVersion;
  // The clock of the bookkeeping; empty: the system clock.
  std::function<core::Time()> Now;
  // The schedule's timers, on the same clock; required by Schedule.
  jobs::AfterFunc After;
};

class Backups {
 public:
  explicit Backups(BackupDeps deps);
  // Ends the subscriptions.
  ~Backups();
  Backups(const Backups&) = delete;
  Backups& operator=(const Backups&) = delete;

  // Registers the executor of "library.fullbackup" and the subscribers that
  // kick the schedule: a change of the settings' backup list and every
  // "library.changed".
  void Wire();

  // The backup job of the library that is waiting, queued or running, else
  // a new manual one; the look and the submission are one step.
  core::Result<std::string> BackupNow(const core::Context& ctx, std::string_view library);
  // The id of the library's waiting, queued or running backup job; empty
  // when none.
  std::string BackupRunning(const core::Context& ctx, std::string_view library);
  // Wakes the schedule; never waits. A pending kick absorbs further ones.
  void Kick();

  // The schedule: looks for due backups 2 minutes after it starts, every 10
  // minutes and at every kick, until ctx ends.
  void Schedule(const core::Context& ctx);
  // Submits a scheduled backup of every open library that is due and has no
  // backup job; returns their ids.
  std::vector<std::string> StartDue(const core::Context& ctx, core::Time now);
  // The body of the job: writes the backup, keeps the bookkeeping, publishes
  // BackupFinished. The result is {"path", "size"}, or "{}" for a scheduled
  // backup switched off meanwhile.
  core::Result<std::string> Run(const core::Context& ctx, std::string_view library,
                                bool manual, const jobs::ProgressFunc& progress);

 private:
  // The library's active backup job, when the listing finds one.
  std::optional<std::string> backupJob(const core::Context& ctx, std::string_view library);
  // Submits a backup job of the library; lane "io", priority 0 when manual
  // and -10 when scheduled.
  core::Result<std::string> submitBackup(const core::Context& ctx, std::string_view library,
                                         bool manual);
  // backupJob, then submitBackup when it found none, under submit_mu_.
  core::Result<std::string> lookOrSubmit(const core::Context& ctx, std::string_view library,
                                         bool manual, bool* submitted);

  struct Wake;

  BackupDeps deps_;
  std::mutex submit_mu_;  // one look-and-submit at a time
  std::shared_ptr<Wake> wake_;
  std::vector<core::Unsubscribe> offs_;
};

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_BACKUP_SCHEDULE_H_
