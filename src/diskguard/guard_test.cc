#include "diskguard/guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "diskguard/low_error.h"
#include "diskguard/test_util.h"

namespace lumbra::diskguard {
namespace {

using namespace std::chrono_literals;
using guardtest::FakeClock;
using guardtest::kGB;
using guardtest::NewGuard;
using guardtest::Volumes;

TEST(SpaceTest, FloorIsTwoGigabytesOrTwoPercent) {
  struct Case {
    int64_t total;
    int64_t want;
  };
  const Case kCases[] = {
      {500 * kGB, 10 * kGB},
      {64 * kGB, 2 * kGB},
      {100 * kGB, 2 * kGB},           // exactly 2%
      {100 * kGB + 50, 2 * kGB + 1},  // integer division
      {0, 2 * kGB},
      {-1, 2 * kGB},  // size missing
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Space{.Total = c.total}.Floor(), c.want) << c.total;
  }
}

TEST(SpaceTest, LowOnlyWithKnownFiguresBelowTheFloor) {
  struct Case {
    int64_t free;
    int64_t total;
    bool known;
    bool low;
    int64_t headroom;
  };
  const Case kCases[] = {
      {2 * kGB - 1, 50 * kGB, true, true, -1},
      {2 * kGB, 50 * kGB, true, false, 0},
      {0, 50 * kGB, true, true, -2 * kGB},
      {-1, 50 * kGB, false, false, -2 * kGB - 1},
      {9 * kGB, 500 * kGB, true, true, -1 * kGB},
  };
  for (const auto& c : kCases) {
    Space s{.Path = "/v", .Free = c.free, .Total = c.total};
    EXPECT_EQ(s.Known(), c.known) << c.free;
    EXPECT_EQ(s.Low(), c.low) << c.free;
    EXPECT_EQ(s.Headroom(), c.headroom) << c.free;
  }
}

class GuardTest : public ::testing::Test {
 protected:
  Volumes volumes_;
  FakeClock clock_;
  std::shared_ptr<Guard> guard_ = NewGuard(volumes_, clock_);
};

TEST_F(GuardTest, FiguresAreCachedForTheTTLPerCleanPath) {
  volumes_.Set("/vol/a", 7 * kGB, 50 * kGB);
  Space s = guard_->Space("/vol/a/");
  EXPECT_EQ(s.Path, "/vol/a");
  EXPECT_EQ(s.Free, 7 * kGB);
  EXPECT_EQ(s.Total, 50 * kGB);
  EXPECT_EQ(volumes_.Queries(), 1);

  volumes_.Set("/vol/a", 1 * kGB, 50 * kGB);
  clock_.Advance(9s);
  EXPECT_EQ(guard_->Space("/vol/./a").Free, 7 * kGB);
  EXPECT_EQ(volumes_.Queries(), 1);

  clock_.Advance(1s);  // 10 s old: stale
  EXPECT_EQ(guard_->Space("/vol/a").Free, 1 * kGB);
  EXPECT_EQ(volumes_.Queries(), 2);

  volumes_.Set("/vol/a", 3 * kGB, 50 * kGB);
  guard_->Forget();
  EXPECT_EQ(guard_->Space("/vol/a").Free, 3 * kGB);
  EXPECT_EQ(volumes_.Queries(), 3);
}

TEST_F(GuardTest, EmptyPathAndMissingFiguresAreUnknown) {
  Space empty = guard_->Space("");
  EXPECT_EQ(empty.Path, "");
  EXPECT_EQ(empty.Free, -1);
  EXPECT_EQ(empty.Total, -1);
  EXPECT_EQ(volumes_.Queries(), 0);

  Space gone = guard_->Space("/gone");
  EXPECT_FALSE(gone.Known());
  EXPECT_EQ(gone.Total, -1);
  // Missing figures never refuse, however large the write.
  EXPECT_TRUE(guard_->Room("/gone", 1000 * kGB));
  EXPECT_TRUE(guard_->Take("/gone", 1000 * kGB));
  EXPECT_TRUE(guard_->Take("", 1000 * kGB));
}

TEST_F(GuardTest, RoomRefusesWritesThatLeaveLessThanTheFloor) {
  volumes_.Set("/vol", 2100000000, 50 * kGB);
  struct Case {
    int64_t need;
    bool ok;
  };
  const Case kCases[] = {
      {0, true},
      {-5, true},  // a negative need counts as 0
      {100000000, true},
      {100000001, false},
  };
  for (const auto& c : kCases) {
    auto r = guard_->Room("/vol", c.need);
    EXPECT_EQ(r.has_value(), c.ok) << c.need;
    if (r) continue;
    EXPECT_TRUE(core::Is(r.error(), ErrInsufficientStorage));
    const LowError* low = core::As<LowError>(r.error());
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->Need, c.need);
    EXPECT_EQ(low->Path, "/vol");
    EXPECT_EQ(low->Free, 2100000000);
  }
  // Room reserves nothing: the same write is accepted again.
  EXPECT_TRUE(guard_->Room("/vol", 100000000));
  EXPECT_TRUE(guard_->Room("/vol", 100000000));
}

TEST_F(GuardTest, ReservationsAddUpWithinTheTTL) {
  volumes_.Set("/vol", 2100000000, 50 * kGB);
  ASSERT_TRUE(guard_->Take("/vol", 50000000));
  clock_.Advance(5s);
  auto second = guard_->Take("/vol", 60000000);
  ASSERT_FALSE(second);
  const LowError* low = core::As<LowError>(second.error());
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->Need, 60000000);
  EXPECT_EQ(low->Free, 2050000000);  // the first reservation taken off
  // A refused reservation takes nothing: a smaller one still fits.
  EXPECT_TRUE(guard_->Take("/vol", 50000000));
  EXPECT_EQ(guard_->Space("/vol").Free, 2000000000);
  EXPECT_EQ(volumes_.Queries(), 1);

  // Once the figures are stale the volume is asked again.
  clock_.Advance(10s);
  EXPECT_TRUE(guard_->Take("/vol", 60000000));
  EXPECT_EQ(volumes_.Queries(), 2);
}

TEST_F(GuardTest, AFileUsesTheFreshFiguresOfItsFolder) {
  volumes_.Set("/vol/lib", 2100000000, 50 * kGB);
  ASSERT_EQ(guard_->Space("/vol/lib").Free, 2100000000);
  ASSERT_TRUE(guard_->Take("/vol/lib/items/x/photo.jpg", 80000000));
  EXPECT_EQ(volumes_.Queries(), 1);
  EXPECT_EQ(guard_->Space("/vol/lib").Free, 2020000000);
  EXPECT_FALSE(guard_->Take("/vol/lib/items/y/movie.mp4", 30000000));
  EXPECT_EQ(volumes_.Queries(), 1);

  // A stale folder entry is not used: the file's own volume is asked.
  clock_.Advance(10s);
  volumes_.Set("/vol/lib/items/y/movie.mp4", 9 * kGB, 50 * kGB);
  EXPECT_TRUE(guard_->Take("/vol/lib/items/y/movie.mp4", 30000000));
  EXPECT_EQ(volumes_.Queries(), 2);
}

TEST_F(GuardTest, ConcurrentReservationsNeverOverbook) {
  volumes_.Set("/vol", 2 * kGB + 100 * 1000000, 50 * kGB);
  std::atomic<int> accepted{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (guard_->Take("/vol", 1000000)) ++accepted;
      }
    });
  }
  threads.clear();
  EXPECT_EQ(accepted.load(), 100);
}

TEST(GuardRaceTest, AReservationMadeDuringAnotherQueryIsKept) {
  // The first query of /vol is slow: while it runs, another task reads the
  // volume and reserves 60 MB on the cached figures.
  FakeClock clock;
  std::shared_ptr<Guard> guard;
  int queries = 0;
  guard = std::make_shared<Guard>(
      Options{.Stat =
                  [&](std::string_view) {
                    if (++queries == 1) {
                      EXPECT_TRUE(guard->Take("/vol", 60000000));
                    }
                    return sysinfo::DiskSpace{
                        .free = 2100000000, .total = 50 * kGB, .known = true};
                  },
              .Now = [&] { return clock.Now(); }});
  EXPECT_EQ(guard->Space("/vol").Free, 2040000000);
  EXPECT_FALSE(guard->Take("/vol", 50000000));
  EXPECT_EQ(queries, 2);
}

TEST_F(GuardTest, LowestPicksTheSmallestHeadroomBelowTheMargin) {
  volumes_.Set("/a", 2 * kGB + 300, 50 * kGB);  // headroom 300
  volumes_.Set("/b", 2 * kGB + 100, 50 * kGB);  // headroom 100
  volumes_.Set("/c", 2 * kGB + 100, 50 * kGB);  // the same, later
  volumes_.Set("/d", 11 * kGB, 500 * kGB);      // headroom 1 GB
  struct Case {
    int64_t margin;
    std::vector<std::string> paths;
    std::string want;  // "" for none
  };
  const std::vector<Case> kCases = {
      {0, {"/a", "/b", "/c"}, ""},
      {101, {"/a", "/c", "/b"}, "/c"},  // the earlier of a tie
      {101, {"/a", "/b", "/c"}, "/b"},
      {100, {"/a", "/b"}, ""},       // headroom must be below the margin
      {301, {"/a", "/gone"}, "/a"},  // unknown figures are skipped
      {2 * kGB, {"/d", "/a"}, "/a"},
      {2 * kGB, {"/d"}, "/d"},
      {1, {}, ""},
  };
  for (const auto& c : kCases) {
    auto got = guard_->Lowest(c.margin, c.paths);
    EXPECT_EQ(got ? got->Path : "", c.want) << c.margin;
  }
}

TEST(DefaultTest, RoomReservesOnTheDefaultGuard) {
  Volumes volumes;
  FakeClock clock;
  volumes.Set("/vol", 2100000000, 50 * kGB);
  std::shared_ptr<Guard> before = Default();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(Default(), before);  // made once
  auto guard = NewGuard(volumes, clock);
  SetDefault(guard);
  EXPECT_TRUE(Room("/vol", 50000000));
  EXPECT_FALSE(Room("/vol", 60000000));
  EXPECT_EQ(guard->Space("/vol").Free, 2050000000);
  SetDefault(before);
}

}  // namespace
}  // namespace lumbra::diskguard
