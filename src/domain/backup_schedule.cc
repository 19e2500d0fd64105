#include "domain/backup_schedule.h"

#include <condition_variable>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "jobs/params.h"
#include "libbackup/schedule.h"
#include "library/library.h"
#include "library/model/events.h"

namespace lumbra::domain {

// The schedule's wake-ups: kicks (a queue of capacity 1) and timers.
struct Backups::Wake {
  std::mutex mu;
  std::condition_variable cv;
  bool kicked = false;
  bool timed = false;

  void Set(bool Wake::*flag) {
    {
      std::lock_guard lock(mu);
      this->*flag = true;
    }
    cv.notify_all();
  }
};

namespace {

// A timer that fires after a first wait and then, when every is above 0,
// every period, until stopped.
class Ticker : public std::enable_shared_from_this<Ticker> {
 public:
  Ticker(jobs::AfterFunc after, std::function<void()> fn) : after_(std::move(after)), fn_(std::move(fn)) {}
  void Arm(core::Time::duration first, core::Time::duration every) {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stop_timer_ = after_(first, [self = weak_from_this(), every] {
      if (auto t = self.lock()) {
        t->fn_();
        if (every > core::Time::duration(0)) t->Arm(every, every);
      }
    });
  }
  void Stop() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    if (stop_timer_) stop_timer_();
  }

 private:
  jobs::AfterFunc after_;
  std::function<void()> fn_;
  std::mutex mu_;
  bool stopped_ = false;
  std::function<void()> stop_timer_;
};

std::string Owner(std::string_view library) {
  return std::string(kBackupOwner) + std::string(library);
}

void LogWarn(const std::string& line) { core::Log(core::kWarning, line); }

}  // namespace

core::Result<void> ReadParams(const core::Json& obj, FullBackupParams& out) {
  if (auto r = jobs::ReadField(obj, "library", out.Library); !r) return r;
  return jobs::ReadField(obj, "manual", out.Manual);
}

std::string EncodeParams(const FullBackupParams& p) {
  core::Json obj = core::Json::object();
  obj["library"] = p.Library;
  if (p.Manual) obj["manual"] = true;
  return core::EncodeJSON(obj);
}

Backups::Backups(BackupDeps deps) : deps_(std::move(deps)), wake_(std::make_shared<Wake>()) {
  if (!deps_.Now) deps_.Now = [] { return std::chrono::system_clock::now(); };
  if (!deps_.Writer) deps_.Writer = libbackup::UnavailableWriter();
}

Backups::~Backups() {
  for (auto& off : offs_) off();
}

void Backups::Wire() {
  deps_.Sched->Register(
      kFullBackupKind,
      std::make_shared<jobs::ExecutorFunc>(
          [this](const core::Context& ctx, const jobs::Job& job,
                 const jobs::ProgressFunc& progress,
                 const jobs::ChunkFunc&) -> core::Result<std::string> {
            auto [params, err] = jobs::Params<FullBackupParams>(job);
            if (err) return core::Fail(err->AsError());
            if (params.Library.empty()) {
              return core::Fail(jobs::InvalidParams("no library", job).AsError());
            }
            return Run(ctx, params.Library, params.Manual, progress);
          }));
  offs_.push_back(core::On<settings::Changed>(deps_.Bus, [this](const settings::Changed& ev) {
    if (ev.Old.Library.Backups != ev.New.Library.Backups) Kick();
  }));
  offs_.push_back(core::On<library::Changed>(deps_.Bus, [this](const library::Changed&) { Kick(); }));
}

void Backups::Kick() { wake_->Set(&Wake::kicked); }

std::optional<std::string> Backups::backupJob(const core::Context& ctx,
                                              std::string_view library) {
  jobs::Filter f;
  f.Kind = std::string(kFullBackupKind);
  f.Owner = Owner(library);
  f.States = std::vector<jobs::State>{std::string(jobs::kWaiting), std::string(jobs::kQueued),
                                      std::string(jobs::kRunning)};
  auto listed = deps_.Sched->List(ctx, f);
  if (!listed || listed->empty()) return std::nullopt;
  return listed->front().ID;
}

core::Result<std::string> Backups::submitBackup(const core::Context& ctx,
                                                std::string_view library, bool manual) {
  jobs::Spec spec;
  spec.Kind = std::string(kFullBackupKind);
  spec.Lane = std::string(jobs::kLaneIO);
  spec.Priority = manual ? 0 : -10;
  spec.Params = EncodeParams({std::string(library), manual});
  spec.Title = std::string(i18n::T("Back up the library"));
  spec.Owner = Owner(library);
  return deps_.Sched->Submit(ctx, spec);
}

core::Result<std::string> Backups::lookOrSubmit(const core::Context& ctx,
                                                std::string_view library, bool manual,
                                                bool* submitted) {
  std::lock_guard lock(submit_mu_);
  if (auto id = backupJob(ctx, library)) return *id;
  auto id = submitBackup(ctx, library, manual);
  if (id) *submitted = true;
  return id;
}

core::Result<std::string> Backups::BackupNow(const core::Context& ctx,
                                             std::string_view library) {
  bool submitted = false;
  return lookOrSubmit(ctx, library, true, &submitted);
}

std::string Backups::BackupRunning(const core::Context& ctx, std::string_view library) {
  return backupJob(ctx, library).value_or("");
}

void Backups::Schedule(const core::Context& ctx) {
  std::shared_ptr<Wake> wake = wake_;
  auto fired = [wake] { wake->Set(&Wake::timed); };
  auto ticker = std::make_shared<Ticker>(deps_.After, fired);
  auto first = std::make_shared<Ticker>(deps_.After, fired);
  ticker->Arm(kBackupEvery, kBackupEvery);
  first->Arm(kBackupFirst, core::Time::duration(0));
  auto unhook = ctx.AfterDone([wake] { wake->Set(&Wake::timed); });
  for (;;) {
    {
      std::unique_lock lock(wake->mu);
      wake->cv.wait(lock, [&] { return wake->kicked || wake->timed || ctx.Done(); });
      if (ctx.Done()) break;
      wake->kicked = false;
      wake->timed = false;
    }
    StartDue(ctx, deps_.Now());
  }
  unhook();
  ticker->Stop();
  first->Stop();
}

std::vector<std::string> Backups::StartDue(const core::Context& ctx, core::Time now) {
  std::vector<std::string> started;
  library::ManagerPtr libs = deps_.Libraries ? deps_.Libraries() : nullptr;
  if (libs == nullptr) return started;
  bool on_battery = deps_.OnBattery && deps_.OnBattery();
  settings::Settings s = deps_.Settings->Get();
  for (const library::LibraryPtr& lib : libs->Opened()) {
    std::string id = lib->ID();
    if (!libbackup::Due(s.Library.BackupOf(id), now, on_battery)) continue;
    bool submitted = false;
    auto r = lookOrSubmit(ctx, id, false, &submitted);
    if (!r) {
      LogWarn(core::Sprintf("backup: %v", r.error()));
      continue;
    }
    if (submitted) started.push_back(id);
  }
  return started;
}

core::Result<std::string> Backups::Run(const core::Context& ctx, std::string_view id,
                                       bool manual, const jobs::ProgressFunc& progress) {
  library::ManagerPtr libs = deps_.Libraries ? deps_.Libraries() : nullptr;
  library::LibraryPtr lib = libs != nullptr ? libs->Library(id) : nullptr;
  if (lib == nullptr) {
    return core::Fail(jobs::JobError("closed", "the library is not open").AsError());
  }
  settings::LibraryBackup cfg = deps_.Settings->Get().Library.BackupOf(id);
  if (!manual && !cfg.On) return std::string("{}");

  libbackup::WriteOptions opts;
  opts.Folder = cfg.Folder;
  opts.Thumbs = cfg.Thumbs;
  opts.Linked = cfg.Linked;
  opts.Keep = cfg.Kept();
  opts.AppVersion = deps_.AppVersion;
  opts.Now = deps_.Now;
  opts.Progress = [&progress](int64_t done, int64_t total) {
    if (!progress) return;
    jobs::Progress p;
    p.Stage = "writing";
    p.Bytes = done;
    p.TotalBytes = total;
    p.Fraction = total < 1 ? -1 : static_cast<double>(done) / static_cast<double>(total);
    progress(p);
  };
  core::Result<libbackup::Result> written = deps_.Writer->Write(ctx, *lib, opts);
  if (written && written->PruneErr) {
    LogWarn(core::Sprintf("backup: deleting the older backups: %v", *written->PruneErr));
  }

  const core::Time now = deps_.Now();
  BackupFinished ev;
  ev.Library = std::string(id);
  ev.Name = lib->Name();
  ev.Manual = manual;
  if (written) ev.Result = *written;
  if (!written) ev.Err = libbackup::AsError(written.error());

  auto updated = deps_.Settings->Update(core::Context::Background(), [&](settings::Settings& s) {
    s.Library.UpdateBackup(id, [&](settings::LibraryBackup& b) {
      b.LastTry = now;
      if (ev.Err) {
        const libbackup::Error& be = *ev.Err;
        ++b.Failures;
        b.ErrCode = be.Code;
        b.ErrPath = be.Path;
        b.ErrNeed = be.Need;
        b.ErrFree = be.Free;
        b.ErrText = be.Err ? be.Err->Message() : "";
        ev.Failures = b.Failures;
        ev.Tell = false;
        if (be.Code != libbackup::kCanceled && !manual && b.Failures > 1 && !b.Told) {
          b.Told = true;
          ev.Tell = true;
        }
        return;
      }
      b.LastOK = now;
      b.LastSize = ev.Result.Size;
      b.Failures = 0;
      b.ErrCode.clear();
      b.ErrPath.clear();
      b.ErrText.clear();
      b.ErrNeed = 0;
      b.ErrFree = 0;
      b.Told = false;
    });
  });
  if (!updated) LogWarn(core::Sprintf("backup: %v", updated.error()));
  core::Publish(deps_.Bus, ev);

  if (ev.Err) {
    if (ev.Err->Code == libbackup::kCanceled && ctx.Done()) return core::Fail(*ctx.Err());
    return core::Fail(jobs::JobError(ev.Err->Code, ev.Err->Text()).AsError());
  }
  core::Json out = core::Json::object();
  out["path"] = ev.Result.Path;
  out["size"] = ev.Result.Size;
  return core::EncodeJSON(out);
}

}  // namespace lumbra::domain
