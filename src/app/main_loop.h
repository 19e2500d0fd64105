// The framework's main loop (GLib's): the ready steps run when it starts, the
// quit steps on the quit event (SIGINT, SIGTERM or Quit), and then it ends.
#ifndef LUMBRA_APP_MAIN_LOOP_H_
#define LUMBRA_APP_MAIN_LOOP_H_

#include <functional>
#include <string_view>
#include <vector>

#include "core/fd.h"

struct _GMainLoop;

namespace lumbra::app {

// Runs fn as the task `name`: an exception escaping it is logged with the
// task's name, its text and the stack (core::RunLogPanic), ends fn only, and
// the program goes on.
void guarded(std::string_view name, const std::function<void()>& fn);

// The main loop runs on the thread that calls Run, the UI thread, on GLib's
// default main context; one loop runs at a time.
class MainLoop {
 public:
  MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Adds a step that runs once, on the UI thread, when the loop starts;
  // steps run in the order added. Called before Run.
  void OnReady(std::function<void()> step);

  // Adds a step that runs on the quit event, in the order added, before the
  // loop ends. Called before Run.
  void OnQuit(std::function<void()> step);

  // Runs the loop until the quit event: the ready steps first, then
  // whatever comes, until SIGINT, SIGTERM or Quit; then the quit steps run
  // and Run returns. Each step runs under guarded ("ready", "quit"), so a
  // failing step ends alone.
  void Run();

  // Asks for the quit event; may be called from any thread. A request made
  // before the loop runs takes effect once the ready steps have run.
  void Quit();

 private:
  // On the UI thread: logs why, runs the quit steps once and ends the loop.
  void quitNow(std::string_view why);

  std::vector<std::function<void()>> ready_;
  std::vector<std::function<void()>> quit_;
  // An eventfd that Quit counts up; watched by the loop while it runs.
  core::UniqueFD quit_fd_;
  // Used on the UI thread only.
  _GMainLoop* loop_ = nullptr;
  bool quitting_ = false;
};

// The process's main loop, that of the desktop application.
MainLoop& Framework();

}  // namespace lumbra::app

#endif  // LUMBRA_APP_MAIN_LOOP_H_
