// Opening one library from several windows at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/lock.h"
#include "library/manager/manager.h"
#include "library/manager/manager_testing_test.h"
#include "library/model/meta.h"
#include "library/testing_test.h"

namespace lumbra::library {
namespace {

using libtest::kCtx;
using libtest::ManagerTest;

// Opens `dir` in every view at once; gives each view's result.
std::vector<core::Result<Info>> OpenAtOnce(const std::vector<ManagerPtr>& views,
                                           const std::string& dir) {
  std::vector<core::Result<Info>> results(views.size(), Info{});
  std::latch start(static_cast<std::ptrdiff_t>(views.size()));
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < views.size(); ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] = views[i]->Open(kCtx, dir);
      });
    }
  }
  return results;
}

// Exactly one view got the library; every other one was told which window
// shows it.
void ExpectOneWinner(const std::vector<ManagerPtr>& views,
                     const std::vector<core::Result<Info>>& results,
                     const std::string& name) {
  int winner = 0;
  for (size_t i = 0; i < views.size(); ++i) {
    if (results[i]) {
      EXPECT_EQ(winner, 0) << "two views got the library";
      winner = views[i]->View();
      EXPECT_EQ(results[i]->View, winner);
    }
  }
  ASSERT_NE(winner, 0);
  for (size_t i = 0; i < views.size(); ++i) {
    if (results[i]) continue;
    const auto* e = core::As<OpenElsewhereError>(results[i].error());
    ASSERT_NE(e, nullptr) << results[i].error().Message();
    EXPECT_EQ(e->Name, name);
    EXPECT_EQ(e->View, winner);
  }
}

TEST_F(ManagerTest, WindowsOpeningOneLibraryAtOnceTakeTurns) {
  struct Case {
    const char* name;
    bool parked;  // a job holds the library, parked under no window
  };
  const Case kCases[] = {
      {"library not open", false},
      {"library parked", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 5; ++round) {
      std::string dir = MakeLibrary("R" + std::to_string(round) +
                                    (c.parked ? "p" : "n"));
      std::function<void()> release = [] {};
      if (c.parked) {
        ManagerPtr w = M()->NewView();
        auto shown = w->Open(kCtx, dir);
        ASSERT_TRUE(shown) << shown.error().Message();
        release = M()->Hold(shown->ID);
        ASSERT_TRUE(w->CloseView());
        ASSERT_TRUE(M()->KeptAside(shown->ID));
      }
      std::vector<ManagerPtr> views = {M()->NewView(), M()->NewView(),
                                       M()->NewView()};
      auto results = OpenAtOnce(views, dir);
      ExpectOneWinner(views, results, ReadMeta(dir)->Name);
      release();
      for (const auto& v : views) ASSERT_TRUE(v->CloseView());
      EXPECT_FALSE(Locked(dir));
    }
  }
}

// The manager's first opening of a library stops in the making of its
// sidecar writers until Release, as an open does on a folder that hangs.
class StuckOpenTest : public ManagerTest {
 public:
  ~StuckOpenTest() override { Release(); }

  // Waits (bounded) until the first opening is stuck.
  bool WaitStuck() {
    std::unique_lock lock(gate_mu_);
    return gate_cv_.wait_for(lock, libtest::kBound, [&] { return stuck_; });
  }
  // Lets the stuck opening go on.
  void Release() {
    {
      std::lock_guard lock(gate_mu_);
      released_ = true;
    }
    gate_cv_.notify_all();
  }

 protected:
  ManagerOptions Options() override {
    ManagerOptions o = ManagerTest::Options();
    o.Sidecars = [this](Library&) -> std::unique_ptr<Sidecars> {
      std::unique_lock lock(gate_mu_);
      if (!stuck_) {
        stuck_ = true;
        gate_cv_.notify_all();
        gate_cv_.wait_for(lock, libtest::kBound, [&] { return released_; });
      }
      return std::make_unique<libtest::FakeSidecars>(sidecars_);
    };
    return o;
  }

 private:
  std::shared_ptr<libtest::FakeSidecarState> sidecars_ =
      std::make_shared<libtest::FakeSidecarState>();
  std::mutex gate_mu_;
  std::condition_variable gate_cv_;
  bool stuck_ = false;
  bool released_ = false;
};

TEST_F(StuckOpenTest, AnOpenWaitingBehindAStuckOneEndsWithItsContext) {
  std::string dir = MakeLibrary("Hung");
  ManagerPtr first = M()->NewView();
  ManagerPtr second = M()->NewView();
  core::Result<Info> held = Info{};
  std::atomic<bool> held_done = false;
  std::jthread opener([&] {
    held = first->Open(kCtx, dir);
    held_done = true;
  });
  // Let the stuck open go before the thread is joined, whatever fails.
  struct ReleaseAtEnd {
    StuckOpenTest* t;
    ~ReleaseAtEnd() { t->Release(); }
  } release_at_end{this};
  ASSERT_TRUE(WaitStuck());

  struct Case {
    const char* what;
    std::function<std::pair<core::Context, std::function<void()>>()> ctx;
    const core::Error* want;
  };
  const Case kCases[] = {
      {"deadline passes while waiting",
       [] {
         return core::WithTimeout(kCtx, std::chrono::milliseconds(100));
       },
       &core::ErrDeadlineExceeded},
      {"cancelled before",
       [] {
         auto made = core::WithCancel(kCtx);
         made.second();
         return made;
       },
       &core::ErrCancelled},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto [ctx, cancel] = c.ctx();
    auto r = second->Open(ctx, dir);
    cancel();
    ASSERT_FALSE(r);
    EXPECT_TRUE(core::Is(r.error(), *c.want)) << r.error().Message();
    EXPECT_TRUE(r.error().Message().starts_with("library: " + dir + ": "))
        << r.error().Message();
    // It gave up without waiting for the stuck open to end.
    EXPECT_FALSE(held_done);
    EXPECT_EQ(second->Current(), nullptr);
  }

  // Once the stuck open ends, its window shows the library and the turns
  // work as before.
  Release();
  opener.join();
  ASSERT_TRUE(held) << held.error().Message();
  EXPECT_EQ(held->View, first->View());
  auto again = second->Open(kCtx, dir);
  ASSERT_FALSE(again);
  const auto* e = core::As<OpenElsewhereError>(again.error());
  ASSERT_NE(e, nullptr) << again.error().Message();
  EXPECT_EQ(e->View, first->View());
}

TEST_F(ManagerTest, NothingIsKeptOnceQuitting) {
  std::string dir = MakeLibrary("K");
  std::string id = ReadMeta(dir)->ID;
  SetRecent({{id, "K", dir, now_}});
  ASSERT_TRUE(M()->Close());
  ASSERT_TRUE(M()->Keep(kCtx, id));
  EXPECT_EQ(M()->Kept(), "");
  EXPECT_EQ(M()->Library(id), nullptr);
  EXPECT_FALSE(Locked(dir));
}

}  // namespace
}  // namespace lumbra::library
