#include "domain/backup_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "engine/clock.h"
#include "jobs/memstore.h"
#include "jobs/sched.h"
#include "library/library.h"
#include "settings/memory_documents.h"
#include "testutil/testutil.h"

namespace lumbra::domain::backup_test {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

const core::Context kCtx = core::Context::Background();
constexpr auto kBound = std::chrono::seconds(20);

// A writer the test steers: it fails as the stand-in does, or succeeds.
class TestWriter : public libbackup::Writer {
 public:
  core::Result<libbackup::Result> Write(const core::Context& ctx, library::Library& lib,
                                        const libbackup::WriteOptions& opts) override {
    {
      std::lock_guard lock(mu_);
      seen_.push_back(opts);
    }
    if (!succeed) return libbackup::UnavailableWriter()->Write(ctx, lib, opts);
    if (opts.Progress) opts.Progress(1234, 1234);
    return libbackup::Result{.Path = opts.Folder + "/A.zip", .Size = 1234};
  }
  std::vector<libbackup::WriteOptions> Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  std::atomic<bool> succeed{false};

 private:
  std::mutex mu_;
  std::vector<libbackup::WriteOptions> seen_;
};

// Keeps the bus's backup events and job updates, and waits for them.
class Recorder {
 public:
  explicit Recorder(core::Bus* bus) {
    offs_.push_back(core::On<BackupFinished>(bus, [this](const BackupFinished& ev) {
      Add([&] { finished_.push_back(ev); });
    }));
    offs_.push_back(core::On<jobs::Updated>(bus, [this](const jobs::Updated& ev) {
      Add([&] { jobs_.push_back(ev.Job); });
    }));
  }
  ~Recorder() {
    for (auto& off : offs_) off();
  }
  std::vector<BackupFinished> Finished() {
    std::lock_guard lock(mu_);
    return finished_;
  }
  // Waits for a job update that pred accepts; the job, or nothing.
  std::optional<jobs::Job> WaitJob(const std::function<bool(const jobs::Job&)>& pred) {
    std::unique_lock lock(mu_);
    std::optional<jobs::Job> found;
    cv_.wait_for(lock, kBound, [&] {
      for (const auto& j : jobs_) {
        if (pred(j)) found = j;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  void Add(const std::function<void()>& fn) {
    {
      std::lock_guard lock(mu_);
      fn();
    }
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<BackupFinished> finished_;
  std::vector<jobs::Job> jobs_;
  std::vector<core::Unsubscribe> offs_;
};

// A settings store, a bus, a scheduler on jobs in memory, a manager with one
// open library "A", a clock the test moves, and the backups over them.
class Rig {
 public:
  Rig() {
    auto opened = settings::Open(kCtx, &docs_, [this](const settings::Changed& ev) {
      bus_.Publish(ev);
    });
    settings_ = std::move(opened.store);
    jobs::Options jo;
    jo.Store = &job_store_;
    jo.Publish = [this](const jobs::Updated& ev) { bus_.Publish(ev); };
    sched_ = jobs::New(jo);
    library::ManagerOptions mo;
    mo.Root = std::filesystem::canonical(tmp_.Dir()).string();
    mo.Settings = settings_.get();
    mo.Bus = &bus_;
    manager_ = library::NewManager(mo);
    auto made = manager_->Create(kCtx, "", "A");
    EXPECT_TRUE(made) << made.error().Message();
    if (made) id = made->ID;
    backups_ = std::make_unique<Backups>(BackupDeps{
        .Sched = sched_.get(),
        .Bus = &bus_,
        .Settings = settings_.get(),
        .Libraries = [this] { return manager_; },
        .OnBattery = [this] { return on_battery.load(); },
        .Writer = writer,
        .AppVersion = "1.2.3",
        .Now = [c = clock] { return c->Now(); },
        .After = [c = clock](core::Time::duration d, std::function<void()> fn) {
          auto t = c->After(d, std::move(fn));
          return std::function<void()>([t] { t->Stop(); });
        },
    });
    backups_->Wire();
  }
  ~Rig() {
    (void)sched_->Close();
    backups_.reset();
    (void)manager_->Close();
  }

  Backups& B() { return *backups_; }
  jobs::Sched& Sched() { return *sched_; }
  settings::LibraryBackup Config() { return settings_->Get().Library.BackupOf(id); }
  void Configure(const std::function<void(settings::LibraryBackup&)>& change) {
    ASSERT_TRUE(settings_->Update(kCtx, [&](settings::Settings& s) {
      s.Library.UpdateBackup(id, change);
    }));
  }
  // Backups switched on into a folder, every day.
  void SwitchOn() {
    Configure([](settings::LibraryBackup& b) {
      b.On = true;
      b.Folder = "/backups";
    });
  }
  std::vector<jobs::Job> ActiveBackups() {
    jobs::Filter f;
    f.Kind = std::string(kFullBackupKind);
    f.States = std::vector<jobs::State>{std::string(jobs::kWaiting),
                                        std::string(jobs::kQueued),
                                        std::string(jobs::kRunning)};
    auto listed = sched_->List(kCtx, f);
    EXPECT_TRUE(listed);
    return listed ? *listed : std::vector<jobs::Job>{};
  }

  std::string id;
  std::shared_ptr<TestWriter> writer = std::make_shared<TestWriter>();
  std::shared_ptr<engine::FakeClock> clock = std::make_shared<engine::FakeClock>();
  std::atomic<bool> on_battery{false};

 private:
  testutil::TempDir tmp_;
  settings::MemoryDocuments docs_;
  std::unique_ptr<settings::Store> settings_;
  core::Bus bus_;

 public:
  Recorder events{&bus_};

 private:
  jobs::MemStore job_store_;
  std::unique_ptr<jobs::Sched> sched_;
  library::ManagerPtr manager_;
  std::unique_ptr<Backups> backups_;
};

TEST(BackupRunTest, ASuccessKeepsItsBookkeeping) {
  Rig rig;
  rig.writer->succeed = true;
  rig.Configure([](settings::LibraryBackup& b) {
    b.On = true;
    b.Folder = "/backups";
    b.Keep = 7;
    b.Thumbs = true;
    b.Failures = 2;
    b.Told = true;
    b.ErrCode = "no_space";
    b.ErrNeed = 9;
  });
  std::vector<jobs::Progress> reports;
  auto out = rig.B().Run(kCtx, rig.id, false,
                         [&](const jobs::Progress& p) { reports.push_back(p); });
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(*out, R"({"path":"/backups/A.zip","size":1234})");

  auto seen = rig.writer->Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Keep, 5) << "keep 7 is no choice: 5 are kept";
  EXPECT_EQ(seen[0].Folder, "/backups");
  EXPECT_TRUE(seen[0].Thumbs);
  EXPECT_EQ(seen[0].AppVersion, "1.2.3");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Stage, "writing");
  EXPECT_EQ(reports[0].Fraction, 1.0);

  settings::LibraryBackup b = rig.Config();
  EXPECT_EQ(b.LastOK, rig.clock->Now());
  EXPECT_EQ(b.LastTry, rig.clock->Now());
  EXPECT_EQ(b.LastSize, 1234);
  EXPECT_EQ(b.Failures, 0);
  EXPECT_FALSE(b.Told);
  EXPECT_EQ(b.ErrCode, "");
  EXPECT_EQ(b.ErrNeed, 0);

  auto events = rig.events.Finished();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Name, "A");
  EXPECT_FALSE(events[0].Err);
  EXPECT_EQ(events[0].Result.Size, 1234);
}

TEST(BackupRunTest, ScheduledFailuresAreToldOnceUntilASuccess) {
  Rig rig;
  rig.SwitchOn();
  struct Step {
    bool succeed;
    int64_t failures;  // after the attempt
    bool told;
    bool tell;
  };
  const Step kSteps[] = {
      {false, 1, false, false},
      {false, 2, true, true},
      {false, 3, true, false},
      {true, 0, false, false},
      {false, 1, false, false},
      {false, 2, true, true},
  };
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    SCOPED_TRACE("attempt " + std::to_string(i + 1));
    const Step& s = kSteps[i];
    rig.writer->succeed = s.succeed;
    auto out = rig.B().Run(kCtx, rig.id, false, nullptr);
    EXPECT_EQ(out.has_value(), s.succeed);
    if (!out) {
      EXPECT_EQ(out.error().Code(), "unavailable");
      EXPECT_EQ(out.error().Message(), "backup: unavailable");
    }
    settings::LibraryBackup b = rig.Config();
    EXPECT_EQ(b.Failures, s.failures);
    EXPECT_EQ(b.Told, s.told);
    EXPECT_EQ(b.ErrCode, s.succeed ? "" : "unavailable");
    auto events = rig.events.Finished();
    ASSERT_EQ(events.size(), i + 1);
    EXPECT_EQ(events.back().Tell, s.tell);
    EXPECT_EQ(events.back().Failures, s.failures);
  }
}

TEST(BackupRunTest, ManualFailuresAreNeverTold) {
  Rig rig;
  for (int i = 0; i < 3; ++i) {
    auto out = rig.B().Run(kCtx, rig.id, true, nullptr);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().Code(), "no_folder") << "a library without backup settings";
  }
  settings::LibraryBackup b = rig.Config();
  EXPECT_EQ(b.Failures, 3);
  EXPECT_FALSE(b.Told);
  for (const auto& ev : rig.events.Finished()) EXPECT_FALSE(ev.Tell);
  auto seen = rig.writer->Seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].Keep, 5);
}

TEST(BackupRunTest, RunsThatChangeNothing) {
  Rig rig;
  // Switched off by the time a scheduled backup runs.
  auto off = rig.B().Run(kCtx, rig.id, false, nullptr);
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, "{}");
  // A library that is not open.
  auto closed = rig.B().Run(kCtx, "01NOTOPEN", true, nullptr);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().Code(), "closed");
  EXPECT_EQ(closed.error().Message(), "the library is not open");

  EXPECT_TRUE(rig.events.Finished().empty());
  EXPECT_TRUE(rig.writer->Seen().empty());
  EXPECT_EQ(rig.Config().LastTry, core::Time{});
}

TEST(BackupScheduleTest, StartDue) {
  struct Case {
    const char* name;
    std::string every;
    hours since_ok;  // 0: never tried
    bool on_battery;
    bool due;
  };
  const Case kCases[] = {
      {"never backed up", "day", hours(0), false, true},
      {"weekly, 6 days ago", "week", hours(6 * 24), false, false},
      {"weekly, 7 days ago", "week", hours(7 * 24), false, true},
      {"daily, 3 hours overdue", "day", hours(27), false, true},
      {"daily, 3 hours overdue on battery", "day", hours(27), true, false},
      {"daily, 24 hours overdue on battery", "day", hours(48), true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.on_battery = c.on_battery;
    const core::Time now = rig.clock->Now();
    rig.Configure([&](settings::LibraryBackup& b) {
      b.On = true;
      b.Folder = "/backups";
      b.Every = c.every;
      if (c.since_ok != hours(0)) b.LastOK = now - c.since_ok;
    });
    auto started = rig.B().StartDue(kCtx, now);
    EXPECT_EQ(started.size(), c.due ? 1u : 0u);
    auto active = rig.ActiveBackups();
    ASSERT_EQ(active.size(), c.due ? 1u : 0u);
    if (c.due) {
      EXPECT_EQ(active[0].Priority, -10);
      EXPECT_EQ(active[0].Lane, "io");
      EXPECT_EQ(active[0].Owner, "backup:" + rig.id);
      EXPECT_EQ(active[0].Params, R"({"library":")" + rig.id + R"("})");
      EXPECT_TRUE(rig.B().StartDue(kCtx, now).empty()) << "one job at a time";
    }
  }
}

TEST(BackupScheduleTest, NoSettingsNoScheduledBackup) {
  Rig rig;
  EXPECT_TRUE(rig.B().StartDue(kCtx, rig.clock->Now()).empty());
}

TEST(BackupNowTest, TwoAtOnceMakeOneJob) {
  Rig rig;
  for (int round = 0; round < 20; ++round) {
    std::string ids[2];
    {
      std::jthread a([&] { ids[0] = rig.B().BackupNow(kCtx, rig.id).value_or("a"); });
      std::jthread b([&] { ids[1] = rig.B().BackupNow(kCtx, rig.id).value_or("b"); });
    }
    ASSERT_EQ(ids[0], ids[1]);
    auto active = rig.ActiveBackups();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].ID, ids[0]);
    EXPECT_EQ(active[0].Priority, 0);
    EXPECT_EQ(active[0].Params, R"({"library":")" + rig.id + R"(","manual":true})");
    EXPECT_EQ(rig.B().BackupRunning(kCtx, rig.id), ids[0]);
    ASSERT_TRUE(rig.Sched().Cancel(kCtx, ids[0]));
  }
  EXPECT_EQ(rig.B().BackupRunning(kCtx, rig.id), "");
}

TEST(BackupJobTest, TheExecutorEndsTheJob) {
  Rig rig;
  ASSERT_TRUE(rig.Sched().Start(kCtx));
  auto id = rig.B().BackupNow(kCtx, rig.id);
  ASSERT_TRUE(id);
  auto failed = rig.events.WaitJob([&](const jobs::Job& j) {
    return j.ID == *id && j.State == jobs::kFailed;
  });
  ASSERT_TRUE(failed);
  ASSERT_TRUE(failed->Err);
  EXPECT_EQ(failed->Err->Code, "no_folder");

  jobs::Spec bad;
  bad.Kind = std::string(kFullBackupKind);
  bad.Lane = "io";
  bad.Params = "{}";
  auto bad_id = rig.Sched().Submit(kCtx, bad);
  ASSERT_TRUE(bad_id);
  auto refused = rig.events.WaitJob([&](const jobs::Job& j) {
    return j.ID == *bad_id && j.State == jobs::kFailed;
  });
  ASSERT_TRUE(refused);
  ASSERT_TRUE(refused->Err);
  EXPECT_EQ(refused->Err->Code, "invalid_params");
  EXPECT_EQ(refused->Err->Message, "library.fullbackup: bad params: no library");
}

TEST(BackupScheduleTest, WakesOnKicksAndTheFirstTimer) {
  Rig rig;
  rig.SwitchOn();  // a settings change: its kick waits for the schedule
  auto [ctx, cancel] = core::WithCancel(kCtx);
  std::jthread task([&, ctx = ctx] { rig.B().Schedule(ctx); });
  std::set<std::string> seen;
  auto next_queued = [&] {
    auto job = rig.events.WaitJob([&](const jobs::Job& j) {
      return j.Kind == kFullBackupKind && j.State == jobs::kQueued && !seen.contains(j.ID);
    });
    if (job) {
      seen.insert(job->ID);
      EXPECT_TRUE(rig.Sched().Cancel(kCtx, job->ID));
    }
    return job.has_value();
  };
  ASSERT_TRUE(next_queued()) << "the kick made before the schedule ran";

  ASSERT_TRUE(rig.clock->WaitPending(2)) << "the first timer and the ticker";
  rig.clock->Advance(minutes(1));
  EXPECT_TRUE(rig.ActiveBackups().empty()) << "no timer before 2 minutes";
  rig.clock->Advance(minutes(1));
  ASSERT_TRUE(next_queued()) << "the first timer, 2 minutes after the start";

  rig.Configure([](settings::LibraryBackup& b) { b.Every = "week"; });
  ASSERT_TRUE(next_queued()) << "a change of the backup settings kicks";
  rig.clock->Advance(minutes(8));
  ASSERT_TRUE(next_queued()) << "the ticker, 10 minutes after the start";
  cancel();
}

}  // namespace
}  // namespace lumbra::domain::backup_test
