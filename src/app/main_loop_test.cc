#include "app/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/test_util.h"

namespace lumbra::app {
namespace {

using apptest::LogCatcher;

// Runs fn on the loop's thread at its next turn.
void Later(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

TEST(MainLoopTest, AThrowingGuardedTaskIsLoggedOnceAndTheLoopGoesOn) {
  LogCatcher log;
  MainLoop loop;
  std::vector<std::string> order;
  loop.OnReady([&] {
    order.push_back("ready");
    Later([&] {
      guarded("import", [&] {
        order.push_back("task");
        throw std::runtime_error("disk gone");
      });
      order.push_back("after task");
      Later([&] {
        order.push_back("next turn");
        loop.Quit();
      });
    });
  });
  loop.OnQuit([&] { order.push_back("quit"); });
  loop.Run();

  EXPECT_EQ(order, (std::vector<std::string>{"ready", "task", "after task",
                                             "next turn", "quit"}));
  EXPECT_EQ(log.Starting("error: import: panic: disk gone\n"), 1);
  int errors = 0;
  for (const auto& e : log.Lines()) errors += e.Level == core::kError ? 1 : 0;
  EXPECT_EQ(errors, 1);
}

TEST(MainLoopTest, AFailingStepEndsAloneAndTheOthersRun) {
  LogCatcher log;
  MainLoop loop;
  std::vector<std::string> order;
  loop.OnReady([&] { throw std::runtime_error("first"); });
  loop.OnReady([&] {
    order.push_back("second ready");
    loop.Quit();
  });
  loop.OnQuit([&] { throw std::logic_error("closing"); });
  loop.OnQuit([&] { order.push_back("second quit"); });
  loop.Run();

  EXPECT_EQ(order, (std::vector<std::string>{"second ready", "second quit"}));
  EXPECT_EQ(log.Starting("error: ready: panic: first\n"), 1);
  EXPECT_EQ(log.Starting("error: quit: panic: closing\n"), 1);
}

TEST(MainLoopTest, TheQuitEventComesFromASignalOrAnyThread) {
  struct Case {
    const char* what;
    std::function<void(MainLoop&, std::jthread&)> quit;  // from a ready step
    const char* want_line;
  };
  const Case kCases[] = {
      {"SIGTERM", [](MainLoop&, std::jthread&) { ::raise(SIGTERM); },
       "quit: SIGTERM"},
      {"SIGINT", [](MainLoop&, std::jthread&) { ::raise(SIGINT); },
       "quit: SIGINT"},
      {"another thread",
       [](MainLoop& loop, std::jthread& t) {
         t = std::jthread([&loop] { loop.Quit(); });
       },
       "quit: asked"},
  };
  for (const auto& c : kCases) {
    LogCatcher log;
    MainLoop loop;
    std::jthread quitter;
    std::thread::id quit_thread;
    int quits = 0;
    loop.OnReady([&] { c.quit(loop, quitter); });
    loop.OnQuit([&] {
      ++quits;
      quit_thread = std::this_thread::get_id();
    });
    loop.Run();
    quitter = {};
    EXPECT_EQ(quits, 1) << c.what;
    EXPECT_EQ(quit_thread, std::this_thread::get_id()) << c.what;
    EXPECT_EQ(log.Starting(c.want_line), 1) << c.what;
  }
}

TEST(MainLoopTest, AQuitAskedBeforeTheLoopRunsComesAfterTheReadySteps) {
  LogCatcher log;
  MainLoop loop;
  std::vector<std::string> order;
  loop.OnReady([&] { order.push_back("ready"); });
  loop.OnQuit([&] { order.push_back("quit"); });
  loop.Quit();
  loop.Quit();
  loop.Run();
  EXPECT_EQ(order, (std::vector<std::string>{"ready", "quit"}));

  // The request was used up: the next run waits for a quit of its own.
  order.clear();
  loop.OnReady([&] { loop.Quit(); });
  loop.Run();
  EXPECT_EQ(order, (std::vector<std::string>{"ready", "quit"}));
}

}  // namespace
}  // namespace lumbra::app
