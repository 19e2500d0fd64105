// Opening one library from several windows at once.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "library/lock.h"
#include "library/manager/manager.h"
#include "library/manager/manager_testing_test.h"
#include "library/model/meta.h"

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
