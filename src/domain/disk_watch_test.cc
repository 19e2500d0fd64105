#include "domain/disk_watch.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace lumbra::domain::disk_test {
namespace {

constexpr int64_t kGB = 1'000'000'000;

TEST(DiskWatchTest, LowSpaceHoldsTheBackgroundLanesAndTellsTheBus) {
  std::mutex mu;
  std::map<std::string, int64_t> free{{"/data", 50 * kGB}, {"/lib", 50 * kGB}};
  diskguard::Options go;
  go.Stat = [&](std::string_view path) {
    std::lock_guard lock(mu);
    return sysinfo::DiskSpace{free.at(std::string(path)), 100 * kGB, true};
  };
  go.TTL = std::chrono::nanoseconds(1);  // every check reads again
  std::vector<diskguard::Levels> holds;
  core::Bus bus;
  std::vector<diskguard::Status> told;
  auto off = core::On<diskguard::Changed>(&bus, [&](const diskguard::Changed& ev) {
    told.push_back(ev.Status);
  });
  DiskWatchOptions o;
  o.Guard = std::make_shared<diskguard::Guard>(go);
  o.Paths = [] { return std::vector<std::string>{"/data", "/lib"}; };
  o.Hold.Hold = [&](const diskguard::Levels& levels) { holds.push_back(levels); };
  o.Bus = &bus;
  o.Logf = [](std::string_view) {};
  auto watch = NewDiskWatch(o);

  watch->Check();
  EXPECT_TRUE(holds.empty());
  EXPECT_TRUE(told.empty());

  {
    std::lock_guard lock(mu);
    free["/lib"] = 1 * kGB;  // the floor is 2 GB
  }
  watch->Check();
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_EQ(holds[0], (diskguard::Levels{
                          {"io", 0}, {"thumb", 0}, {"media", 0}, {"net", 0}, {"gpu", 10}}));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].Low);
  EXPECT_EQ(told[0].Space.Path, "/lib");
  EXPECT_EQ(told[0].Space.Free, 1 * kGB);

  {
    std::lock_guard lock(mu);
    free["/lib"] = 2 * kGB + 300'000'000;  // above the floor, not by the 500 MB margin
  }
  watch->Check();
  EXPECT_EQ(holds.size(), 1u) << "still held";
  {
    std::lock_guard lock(mu);
    free["/lib"] = 40 * kGB;
  }
  watch->Check();
  ASSERT_EQ(holds.size(), 2u);
  EXPECT_TRUE(holds[1].empty()) << "released";
  EXPECT_FALSE(told.back().Low);
  off();
}

TEST(DiskWatchTest, ARunningJobOnAHeldLanePokesTheWatch) {
  diskguard::Options go;
  go.Stat = [](std::string_view) { return sysinfo::DiskSpace{kGB, 100 * kGB, true}; };
  core::Bus bus;
  DiskWatchOptions o;
  o.Guard = std::make_shared<diskguard::Guard>(go);
  o.Paths = [] { return std::vector<std::string>{"/data"}; };
  o.Bus = &bus;
  o.Logf = [](std::string_view) {};
  auto watch = NewDiskWatch(o);
  auto offs = WireDiskWatch(watch.get(), &bus);
  watch->Check();
  ASSERT_TRUE(watch->Status().Low);
  (void)diskguard::TakePokeForTest(*watch);

  jobs::Updated ev;
  ev.Job.Lane = "io";
  ev.Job.Priority = -10;
  ev.Job.State = std::string(jobs::kRunning);
  bus.Publish(ev);
  EXPECT_TRUE(diskguard::TakePokeForTest(*watch));
  ev.Job.Lane = "tool";
  bus.Publish(ev);
  EXPECT_FALSE(diskguard::TakePokeForTest(*watch)) << "the tool lane is never held";
  for (auto& off : offs) off();
}

TEST(DiskPathsTest, RestoreParents) {
  std::vector<library::Info> known = {
      {.ID = "1", .Path = "/home/u/Pictures/A.lumbralib"},
      {.ID = "2", .Path = "/home/u/Pictures/B.lumbralib/"},
      {.ID = "3", .Path = "/mnt/gone/C.lumbralib", .Missing = true},
      {.ID = "4", .Path = ""},
      {.ID = "5", .Path = "/srv/D.lumbralib"},
  };
  EXPECT_EQ(restoreParents(known),
            (std::vector<std::string>{"/home/u/Pictures", "/srv"}));
}

}  // namespace
}  // namespace lumbra::domain::disk_test
