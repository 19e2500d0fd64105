#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/bus.h"
#include "domain/backup_schedule.h"
#include "domain/library.h"
#include "jobs/memstore.h"
#include "jobs/records.h"
#include "jobs/sched.h"
#include "testutil/testutil.h"

namespace lumbra::domain::library_backups_test {
namespace {

const core::Context kBg = core::Context::Background();

TEST(LibraryBackupsTest, BackupNowRunsTheBackupJobWithTheStandInWriter) {
  testutil::TempDir tmp;
  jobs::MemStore mem;
  jobs::Options jo;
  jo.Store = &mem;
  std::unique_ptr<jobs::Sched> sched;
  core::Bus* bus = nullptr;
  jo.Publish = [&bus](const jobs::Updated& ev) { core::Publish(bus, ev); };
  sched = jobs::New(jo);
  Options opts;
  opts.Sched = sched.get();
  opts.Root = tmp.Join("libraries");
  auto opened = Open(tmp.Join("data"), tmp.Join("cache"), opts);
  ASSERT_TRUE(opened) << opened.error().Message();
  Library& lib = **opened;
  bus = lib.Bus.get();

  std::mutex mu;
  std::condition_variable cv;
  std::optional<BackupFinished> finished;
  auto off = core::On<BackupFinished>(bus, [&](const BackupFinished& ev) {
    {
      std::lock_guard lock(mu);
      finished = ev;
    }
    cv.notify_all();
  });

  auto made = lib.Libraries->Create(kBg, "", "A");
  ASSERT_TRUE(made) << made.error().Message();
  std::string ids[2];
  {
    std::jthread a([&] { ids[0] = lib.BackupNow(kBg, made->ID).value_or("a"); });
    std::jthread b([&] { ids[1] = lib.BackupNow(kBg, made->ID).value_or("b"); });
  }
  EXPECT_EQ(ids[0], ids[1]) << "one job for two starts at once";
  EXPECT_EQ(lib.BackupRunning(kBg, made->ID), ids[0]);

  ASSERT_TRUE(sched->Start(kBg));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return finished.has_value(); }));
  }
  EXPECT_EQ(finished->Library, made->ID);
  EXPECT_EQ(finished->Name, "A");
  EXPECT_TRUE(finished->Manual);
  ASSERT_TRUE(finished->Err);
  EXPECT_EQ(finished->Err->Code, "no_folder") << "a library without backup settings";
  EXPECT_EQ(lib.Settings->Get().Library.BackupOf(made->ID).Failures, 1);

  off();
  lib.Close();
  ASSERT_TRUE(sched->Close());
}

}  // namespace
}  // namespace lumbra::domain::library_backups_test
