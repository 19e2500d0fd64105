#include "collect/watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "jobs/tasks.h"
#include "testutil/testutil.h"

namespace lumbra::collect {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

TEST(PathQueueTest, APushWaitsForRoomAndTheEndComesAfterTheLastPath) {
  PathQueue q(1);
  auto live = core::Context::Background();
  ASSERT_TRUE(q.Push("a", live));
  std::jthread second([&] { EXPECT_TRUE(q.Push("b", live)); });
  EXPECT_EQ(q.Pop(live), "a");
  second.join();  // "b" got its room
  q.Close();
  EXPECT_EQ(q.Pop(live), "b");
  EXPECT_EQ(q.Pop(live), std::nullopt);
  EXPECT_FALSE(q.Push("c", live));

  PathQueue full(1);
  ASSERT_TRUE(full.Push("x", live));
  auto [ctx, cancel] = core::WithCancel(live);
  std::jthread waiting([&, c = ctx] { EXPECT_FALSE(full.Push("y", c)); });
  cancel();
  waiting.join();
  EXPECT_EQ(full.Pop(ctx), std::nullopt);  // its context ended
}

class DefaultWatchTest : public ::testing::Test {
 protected:
  DefaultWatchTest() : root_(fs::canonical(tmp_.Dir()).string()) {
    std::tie(ctx_, cancel_) = core::WithCancel(core::Context::Background());
  }
  ~DefaultWatchTest() override {
    cancel_();
    pool_.Wait();
  }
  Watching Start(const std::string& root, bool recursive, bool hints) {
    auto w = DefaultWatch({.Pool = &pool_})(ctx_, root, recursive, hints);
    EXPECT_TRUE(w) << w.error().Message();
    return w ? *w : Watching{};
  }
  // Paths until `want` came or the queue closed, at most 10 s.
  static std::vector<std::string> Until(PathQueue& q, const std::string& want) {
    auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), seconds(10));
    std::vector<std::string> seen;
    while (auto p = q.Pop(ctx)) {
      seen.push_back(*p);
      if (*p == want) break;
    }
    return seen;
  }

  testutil::TempDir tmp_;
  std::string root_;
  jobs::Tasks pool_;
  core::Context ctx_ = core::Context::Background();
  std::function<void()> cancel_;
};

TEST_F(DefaultWatchTest, ARenameSendsTheOldPathThenTheNew) {
  testutil::WriteFile(root_ + "/old.txt", "x");
  Watching w = Start(root_, false, false);
  EXPECT_EQ(w.Root, root_);
  fs::rename(root_ + "/old.txt", root_ + "/new.txt");
  auto seen = Until(*w.Changes, root_ + "/new.txt");
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], root_ + "/old.txt");
  EXPECT_EQ(seen.back(), root_ + "/new.txt");
}

TEST_F(DefaultWatchTest, TheRootIsResolvedAndItsRemovalClosesTheQueue) {
  fs::create_directories(root_ + "/real/sub");
  fs::create_directory_symlink(root_ + "/real", root_ + "/link");
  Watching w = Start(root_ + "/link", true, true);
  EXPECT_EQ(w.Root, root_ + "/real");
  testutil::WriteFile(root_ + "/real/sub/f.txt", "x");
  EXPECT_EQ(Until(*w.Changes, root_ + "/real/sub").back(), root_ + "/real/sub");
  fs::remove_all(root_ + "/real");
  auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), seconds(10));
  while (w.Changes->Pop(ctx)) {
  }
  EXPECT_FALSE(ctx.Done()) << "the queue did not close";

  auto missing = DefaultWatch({.Pool = &pool_})(ctx_, root_ + "/none", true, true);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
}

TEST_F(DefaultWatchTest, TheEndOfTheContextClosesTheQueue) {
  Watching w = Start(root_, true, false);
  cancel_();
  auto [bound, stop] = core::WithTimeout(core::Context::Background(), seconds(10));
  while (w.Changes->Pop(bound)) {
  }
  EXPECT_FALSE(bound.Done()) << "the queue did not close";
}

}  // namespace
}  // namespace lumbra::collect
