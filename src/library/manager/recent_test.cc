#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "library/model/events.h"
#include "library/manager/manager.h"
#include "library/manager/manager_testing_test.h"
#include "library/model/meta.h"
#include "library/manager/recent_meta.h"
#include "library/testing_test.h"

namespace lumbra::library {
namespace {

using libtest::kCtx;

class RecentTest : public libtest::ManagerTest {};

// ReadRecent reads on the caller's thread: the generation rises only when
// what a folder says changed, and no event is published.
TEST_F(RecentTest, ReadRecentRaisesTheGenerationOnChangesOnly) {
  std::string c = MakeLibrary("C");
  std::string c_id = ReadMeta(c)->ID;
  std::string moved = root_dir_ + "/Elsewhere.lumbralib";
  SetRecent({{c_id, "C as stored", c, now_}});

  struct Case {
    const char* name;
    std::function<void()> step;
    bool rises;
  };
  const Case kCases[] = {
      {"first read", [] {}, true},
      {"nothing changed", [] {}, false},
      {"moved away", [&] { std::filesystem::rename(c, moved); }, true},
      {"still away", [] {}, false},
      {"back", [&] { std::filesystem::rename(moved, c); }, true},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    k.step();
    uint64_t before = M()->RecentGen();
    M()->ReadRecent();
    EXPECT_EQ(M()->RecentGen() != before, k.rises);
  }
  EXPECT_EQ(events_.Recent(), 0);
  auto list = M()->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "C");
  EXPECT_FALSE(list[0].Missing);
}

TEST(RecentMeta, RefreshReadsWhenDueOrNew) {
  libtest::TempDir tmp;
  core::Time now = core::FromUnixMilli(1'000'000);
  RecentMeta meta([&] { return now; });
  std::mutex mu;
  std::condition_variable cv;
  int reads = 0;
  auto changed = [&] {
    std::lock_guard lock(mu);
    ++reads;
    cv.notify_all();
  };
  auto waitReads = [&](int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, libtest::kBound, [&] { return reads >= n; });
  };
  std::string a = tmp.Path("A.lumbralib");
  meta.refresh({a}, changed);
  ASSERT_TRUE(waitReads(1));
  EXPECT_TRUE(meta.recentOf(a).missing);
  EXPECT_EQ(meta.gen(), 1u);
  // Within 30 seconds and nothing new: no read. A new path: a read.
  meta.refresh({a}, changed);
  std::string b = tmp.Path("B.lumbralib");
  meta.refresh({a, b}, changed);
  ASSERT_TRUE(waitReads(2));
  EXPECT_TRUE(meta.recentOf(b).known);
  EXPECT_EQ(meta.gen(), 2u);
}

// A library renamed by someone else is seen by the first read more than 30
// seconds after the last one; a read that finds everything as before calls
// nobody.
TEST(RecentMeta, RenameSeenAfterThirtySeconds) {
  libtest::TempDir tmp;
  std::string a = tmp.Path("A.lumbralib");
  {
    auto lib = Create(libtest::kCtx, a, "A", {});
    ASSERT_TRUE(lib) << lib.error().Message();
    ASSERT_TRUE((*lib)->Close());
  }
  std::atomic<int64_t> now_ms{1'000'000};
  std::mutex mu;
  std::condition_variable cv;
  int changes = 0;
  auto changed = [&] {
    std::lock_guard lock(mu);
    ++changes;
    cv.notify_all();
  };
  auto waitChanges = [&](int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, libtest::kBound, [&] { return changes >= n; });
  };
  {
    RecentMeta meta([&] { return core::FromUnixMilli(now_ms.load()); });
    meta.refresh({a}, changed);
    ASSERT_TRUE(waitChanges(1));
    EXPECT_EQ(meta.recentOf(a).name, "A");

    {
      auto lib = Open(libtest::kCtx, a, {});
      ASSERT_TRUE(lib) << lib.error().Message();
      ASSERT_TRUE((*lib)->SetName("A renamed"));
      ASSERT_TRUE((*lib)->Close());
    }
    now_ms += 30'001;
    meta.refresh({a}, changed);
    ASSERT_TRUE(waitChanges(2));
    EXPECT_EQ(meta.recentOf(a).name, "A renamed");
    EXPECT_FALSE(meta.recentOf(a).missing);
    EXPECT_EQ(meta.gen(), 2u);

    // Due again, nothing changed: the read runs (the memory waits for it
    // when it goes) and reports no change.
    now_ms += 30'001;
    meta.refresh({a}, changed);
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace lumbra::library
