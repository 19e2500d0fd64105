#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "appnap/appnap.h"
#include "core/bus.h"
#include "domain/library.h"
#include "engine/clock.h"
#include "jobs/memstore.h"
#include "jobs/records.h"
#include "jobs/sched.h"
#include "testutil/testutil.h"

namespace lumbra::domain::activity_test {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

jobs::Updated Event(std::string_view state) {
  jobs::Updated ev;
  ev.Job.ID = "01JOB";
  ev.Job.Kind = "library.ingest";
  ev.Job.Lane = "io";
  ev.Job.State = std::string(state);
  return ev;
}

TEST(ActivityTest, AJobHoldsTheProcessActiveUntilFiveSecondsAfterItEnds) {
  testutil::TempDir tmp;
  jobs::MemStore mem;
  jobs::Options jo;
  jo.Store = &mem;
  auto sched = jobs::New(jo);
  auto clock = std::make_shared<engine::FakeClock>();
  Options opts;
  opts.Sched = sched.get();
  opts.Root = tmp.Join("libraries");
  opts.Now = [clock] { return clock->Now(); };
  opts.After = [clock](jobs::Duration d, std::function<void()> fn) {
    auto t = clock->After(d, std::move(fn));
    return std::function<void()>([t] { t->Stop(); });
  };
  auto lib = Open(tmp.Join("data"), tmp.Join("cache"), opts);
  ASSERT_TRUE(lib) << lib.error().Message();
  core::Bus* bus = (*lib)->Bus.get();
  ASSERT_EQ(appnap::Holders(), 0) << "a hold left by another test of this process";

  bus->Publish(Event(jobs::kQueued));
  EXPECT_EQ(appnap::Holders(), 0);
  bus->Publish(Event(jobs::kRunning));
  EXPECT_EQ(appnap::Holders(), 1);
  EXPECT_EQ(appnap::Reason(), "Lumbra is working: library.ingest");
  clock->Advance(seconds(1));
  bus->Publish(Event(jobs::kSucceeded));
  clock->Advance(seconds(5) - nanoseconds(1));
  EXPECT_EQ(appnap::Holders(), 1) << "the hold lingers 5 s";
  clock->Advance(nanoseconds(1));
  EXPECT_EQ(appnap::Holders(), 0);

  (*lib)->Close();
  ASSERT_TRUE(sched->Close());
}

}  // namespace
}  // namespace lumbra::domain::activity_test
