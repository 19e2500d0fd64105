#include "ffmpeg/cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "core/context.h"
#include "core/format.h"
#include "ffmpeg/inspect.h"
#include "ffmpeg/test_util.h"

namespace lumbra::ffmpeg {
namespace {

using ToolPtr = std::shared_ptr<const Tool>;

// An inspection that counts its calls and, when asked, holds until released.
struct FakeInspect {
  std::atomic<int> calls{0};
  std::promise<void> started;
  std::shared_future<void> release;
  bool hold = false;

  ToolCache::InspectFunc Func() {
    return [this](const core::Context&,
                  std::string_view path) -> core::Result<ToolPtr> {
      int n = ++calls;
      if (hold && n == 1) {
        started.set_value();
        release.wait();
      }
      if (path.find("broken") != std::string_view::npos) {
        return core::Fail(core::Errorf("%s is not ffmpeg", path));
      }
      auto t = std::make_shared<Tool>();
      t->FFmpeg = std::string(path);
      return ToolPtr(t);
    };
  }
};

TEST(ToolCacheTest, ConcurrentCallersShareOneInspection) {
  FakeInspect fake;
  std::promise<void> release;
  fake.release = release.get_future().share();
  fake.hold = true;
  ToolCache cache([] { return std::string("/opt/ffmpeg"); }, fake.Func());

  std::future<core::Result<ToolPtr>> first =
      std::async(std::launch::async,
                 [&] { return cache.Get(core::Context::Background()); });
  fake.started.get_future().wait();

  // A caller whose context ends while the inspection runs leaves at once.
  auto [cancelled, cancel] = core::WithCancel(core::Context::Background());
  cancel();
  auto gone = cache.Get(cancelled);
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(core::Is(gone.error(), core::ErrCancelled));

  std::future<core::Result<ToolPtr>> second =
      std::async(std::launch::async,
                 [&] { return cache.Get(core::Context::Background()); });
  release.set_value();
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(fake.calls, 1);
}

TEST(ToolCacheTest, KeepsFailuresUntilResetOrANewPath) {
  FakeInspect fake;
  std::string path = "/opt/broken/ffmpeg";
  ToolCache cache([&] { return path; }, fake.Func());
  auto ctx = core::Context::Background();

  EXPECT_EQ(cache.Get(ctx).error().Message(),
            "/opt/broken/ffmpeg is not ffmpeg");
  EXPECT_FALSE(cache.Get(ctx).has_value());
  EXPECT_EQ(fake.calls, 1);

  cache.Reset();
  EXPECT_FALSE(cache.Get(ctx).has_value());
  EXPECT_EQ(fake.calls, 2);

  path = "/opt/good/ffmpeg";
  auto tool = cache.Get(ctx);
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ((*tool)->FFmpeg, path);
  EXPECT_EQ(*cache.Get(ctx), *tool);
  EXPECT_EQ(fake.calls, 3);

  path = "";
  EXPECT_TRUE(core::Is(cache.Get(ctx).error(), ErrNotSetUp));
  EXPECT_TRUE(core::Is(ToolCache(nullptr).Get(ctx).error(), ErrNotSetUp));
}

TEST(ToolCacheTest, InspectsTheRealFFmpegOnce) {
  ToolCache cache([] { return std::string(testing::kSystemFFmpeg); });
  auto ctx = core::Context::Background();
  std::future<core::Result<ToolPtr>> other =
      std::async(std::launch::async, [&] { return cache.Get(ctx); });
  auto tool = cache.Get(ctx);
  auto tool2 = other.get();
  ASSERT_TRUE(tool.has_value()) << tool.error().Message();
  ASSERT_TRUE(tool2.has_value());
  EXPECT_EQ(*tool, *tool2);
  EXPECT_TRUE((*tool)->HasEncoder("libx264"));
}

}  // namespace
}  // namespace lumbra::ffmpeg
